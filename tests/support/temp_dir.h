#pragma once
// Scratch folders for tests, and the whole-file calls that fill and read them.

#include <string>

#include "platform/files.h"

namespace morvi::test {

// A fresh folder under the system's temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

using files::read_file;
using files::write_file;

}  // namespace morvi::test
