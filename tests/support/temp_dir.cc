/*
 * Makes a uniquely named folder and deletes its tree with the object, ignoring errors there
 * because a destructor must not throw.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace morvi::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "morvi-test-XXXXXX").string();
  // mkdtemp writes the final name into pattern itself.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace morvi::test
