#include "connector/memory.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "connector/nexus.h"
#include "platform/files.h"
#include "platform/unicode.h"

namespace morvi::memory {
namespace {

// The memory as it stands in the file; a missing file is the empty memory.
std::string load(const std::string& path) {
  std::string text;
  try {
    text = files::read_file(path);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return "";
    throw Error("the memory cannot be read: " + std::string(e.what()));
  }
  if (!unicode::is_valid_utf8(text)) {
    throw Error("the memory in " + path + " is not UTF-8 text; it is left as it is");
  }
  return text;
}

}  // namespace

MorviMemory::MorviMemory(int memory_size)
    : MorviMemory(memory_size, nexus::get_resource_folder()) {}

MorviMemory::MorviMemory(int memory_size, std::string folder)
    : memory_size_(memory_size), path_(std::move(folder) + "/memory.txt") {
  // Saves killed midway leave their temporary files; none is under way before the store is.
  files::remove_stale_replacements(path_);
  text_ = load(path_);
  words_ = unicode::count_words(text_);
}

std::string MorviMemory::get_memory() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void MorviMemory::set_memory(std::string text) {
  unicode::check_utf8(text);
  std::lock_guard lock(mutex_);
  std::string old = std::exchange(text_, std::move(text));
  try {
    save_locked();
  } catch (...) {
    text_ = std::move(old);  // what the store holds is what the file holds
    throw;
  }
  words_ = unicode::count_words(text_);
}

bool MorviMemory::add_directly_to_memory(const std::string& text) {
  if (text.empty()) return false;
  const size_t words = unicode::count_words(text);
  std::lock_guard lock(mutex_);
  if (words_ + words > static_cast<size_t>(memory_size_)) return false;
  std::string old = text_;
  if (!text_.empty()) text_ += "\n";
  text_ += text;
  try {
    save_locked();
  } catch (...) {
    text_ = std::move(old);
    throw;
  }
  words_ += words;
  return true;
}

int MorviMemory::memory_size() const { return memory_size_; }

int MorviMemory::max_num_words() const { return memory_size_; }

void MorviMemory::update_memory_size() {
  std::lock_guard lock(mutex_);
  words_ = unicode::count_words(text_);
}

void MorviMemory::save_memory() {
  std::lock_guard lock(mutex_);
  save_locked();
}

void MorviMemory::reset_memory() {
  std::lock_guard lock(mutex_);
  std::string old = std::exchange(text_, std::string());
  try {
    save_locked();
  } catch (...) {
    text_ = std::move(old);
    throw;
  }
  words_ = 0;
}

void MorviMemory::save_locked() {
  try {
    files::replace_file(path_, text_);
  } catch (const std::system_error& e) {
    throw Error("the memory cannot be saved: " + std::string(e.what()));
  }
}

}  // namespace morvi::memory
