#include "launcher/resource_folder.h"

#include <filesystem>

namespace morvi::launcher {

ResourceFolder find_resource_folder(const std::string& executable_path) {
  namespace fs = std::filesystem;
  const fs::path installed = fs::path(executable_path).parent_path().parent_path() / "share/morvi";
  if (fs::is_directory(installed / "res")) return {installed.lexically_normal().string(), true};
  return {MORVI_SOURCE_DIR, false};
}

}  // namespace morvi::launcher
