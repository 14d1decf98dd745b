#pragma once
// The program running as an installed tree whose property list carries a version, as the
// launcher tells the device facts for an installed copy: what About shows and what the
// updater compares with. Undone at the end.

#include <string>

#include "support/temp_dir.h"

namespace morvi::test {

class InstalledVersion {
 public:
  explicit InstalledVersion(const std::string& version);
  ~InstalledVersion();
  InstalledVersion(const InstalledVersion&) = delete;
  InstalledVersion& operator=(const InstalledVersion&) = delete;

 private:
  TempDir tree_;
};

}  // namespace morvi::test
