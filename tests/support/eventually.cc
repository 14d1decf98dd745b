/*
 * Tests the condition before it looks at the steady clock, so the condition runs at least once
 * even with a zero timeout.
 */
#include "support/eventually.h"

#include <thread>

namespace morvi::test {

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace morvi::test
