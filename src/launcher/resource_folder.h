#pragma once
// Where the program's pictures are: the folder that holds res/. Installed, that is
// <prefix>/share/morvi beside the executable's <prefix>/bin; run from a build, the source
// tree the build was made from.

#include <string>

namespace morvi::launcher {

struct ResourceFolder {
  std::string path;
  bool packaged = false;  // installed: the packaged application
};

// For the executable at executable_path.
ResourceFolder find_resource_folder(const std::string& executable_path);

}  // namespace morvi::launcher
