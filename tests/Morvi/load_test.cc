// Loading morvi_Morvi registers the notification-click hook and nothing else: when the
// program's first test runs, the library is in the process and no thread of its own is.

#include <link.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Morvi/frontend.h"

namespace morvi {
namespace {

bool library_loaded(const std::string& name) {
  struct Search {
    std::string name;
    bool found = false;
  } search{name};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (std::string(info->dlpi_name).ends_with("/" + s->name)) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

TEST(Loading, TheLibraryIsLoadedAndHasStartedNoThread) {
  // The program uses the class, so the library is loaded with it.
  void (MorviFrontend::*volatile handler)(const notify::InfoRecord&) =
      &MorviFrontend::notification_center;
  EXPECT_TRUE(handler != nullptr);
  EXPECT_TRUE(library_loaded("libmorvi_Morvi.so"));
  auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  EXPECT_EQ(std::distance(tasks, std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace morvi
