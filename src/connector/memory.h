#pragma once
// The user's memory: one UTF-8 text kept in memory.txt in the resource folder, with a budget.
// Nothing of the user's is lost: an unreadable file is never overwritten; changes save whole.
//
// Threads: every operation is one indivisible step; a reader never sees half a text.

#include <mutex>
#include <string>

#include "platform/errors.h"

namespace morvi::memory {

// The memory file cannot be read or saved; the message names its path.
class Error : public OSError {
 public:
  using OSError::OSError;
};

class MorviMemory {
 public:
  // Loads <folder>/memory.txt; a missing file is the empty memory. The folder defaults to
  // the connector's resource folder (~/Library/Morvi). Error when the file exists but
  // cannot be read, is not a regular file (a folder, FIFO, device or socket) or is not
  // UTF-8. Temporary files of saves that were killed midway are removed first.
  explicit MorviMemory(int memory_size = 500);
  MorviMemory(int memory_size, std::string folder);

  MorviMemory(const MorviMemory&) = delete;
  MorviMemory& operator=(const MorviMemory&) = delete;

  // The whole memory text.
  std::string get_memory() const;
  std::string memory() const { return get_memory(); }
  // Replaces the memory text and saves it. Error when it cannot be saved, UnicodeError for
  // a text that is not UTF-8; either way the store and its file keep the old text.
  void set_memory(std::string text);

  // Appends the text as a new line and saves, when the memory stays within the word
  // budget; false otherwise (the backend then condenses the memory) and for an empty text.
  bool add_directly_to_memory(const std::string& text);

  // The word budget; max_num_words goes unchanged into memory requests.
  int memory_size() const;
  int max_num_words() const;

  // Refreshes the store's count of the words the memory holds.
  void update_memory_size();
  // Writes the memory to its file.
  void save_memory();
  // Empties the memory and saves.
  void reset_memory();

 private:
  void save_locked();

  mutable std::mutex mutex_;
  const int memory_size_;
  const std::string path_;
  std::string text_;
  size_t words_ = 0;
};

}  // namespace morvi::memory
