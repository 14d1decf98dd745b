// The instance lock across a restart, with a probe program that takes it and then
// replaces itself while a child of its still shares the old descriptor.

#include "launcher/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace morvi {
namespace {

// The child holds the same open file as the image before the restart: a lock of the open
// file (flock) would still be held by it, and the restarted image would turn itself away.
TEST(InstanceLock, ARestartTakesTheLockAgainWhileAChildSharesTheOldDescriptor) {
  test::TempDir dir;
  const std::string lock = dir.file("morvi.lock");
  const process::Result run = process::run({MORVI_INSTANCE_LOCK_PROBE, lock, "--restart"});
  std::istringstream out(run.out);
  std::string first, child, again;
  out >> first >> child >> again;
  ASSERT_FALSE(child.empty()) << run.out << run.err;
  ::kill(std::stoi(child), SIGKILL);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(first, "taken");
  EXPECT_EQ(again, "taken");
}

}  // namespace
}  // namespace morvi
