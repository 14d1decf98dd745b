/*
 * Writes a property list with the version into a temporary folder and names that folder as the
 * packaged resources; destruction resets this to none.
 */
#include "support/installed_version.h"

#include "data/devinfo.h"

namespace morvi::test {

InstalledVersion::InstalledVersion(const std::string& version) {
  write_file(tree_.file("Info.plist"),
             "<plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>" +
                 version + "</string></dict></plist>");
  devinfo::set_packaged_resource_dir(tree_.path());
}

InstalledVersion::~InstalledVersion() { devinfo::set_packaged_resource_dir(std::nullopt); }

}  // namespace morvi::test
