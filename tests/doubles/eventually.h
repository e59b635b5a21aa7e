#pragma once
// Waits, a bounded time, for something another process or thread brings about.
#include <chrono>
#include <functional>
#include <thread>

namespace quorlin::testing {

// How long a test waits for a state before it calls itself hung. Far above what a
// machine busy on every core needs: reaching it is a failure, never a slow pass.
constexpr int kHungTestMs = 60000;

// True once the condition holds, false when it did not within the time.
inline bool Eventually(const std::function<bool()>& condition, int timeoutMs = kHungTestMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace quorlin::testing
