#pragma once
// Test helpers for the process environment and scratch folders. Setting a MORVI_ variable
// through ScopedEnv reloads the settings, and so does its undoing.

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace morvi::test {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);  // none: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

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
