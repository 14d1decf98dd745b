#pragma once
// Waiting in tests for something another thread or process does.

#include <chrono>
#include <functional>

namespace morvi::test {

// Polls pred every 50 ms until it holds; false when it still fails after the timeout.
bool eventually(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace morvi::test
