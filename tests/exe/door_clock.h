#pragma once
// The clock the exe tests run the door on: its pauses, inactivity limit and minute
// timer run kDoorTimeScale times as fast as the machine's (QUORLIN_TIME_SCALE, set
// for every process a test starts), so no test sits through a pause of the door.
#include <chrono>
#include <cstdint>

namespace quorlin::testing {

constexpr int kDoorTimeScale = 10;

// Measures, from something the test did, whether a pause that followed it lasted
// its time on the door's clock. Only a lower bound is sure: a busy machine makes
// every interval longer, never shorter.
class DoorClockWatch {
 public:
  DoorClockWatch() : start_(std::chrono::steady_clock::now()) {}
  // True when at least doorMs of the door's clock can have passed since the watch
  // began; the door's clock moves in steps of one machine millisecond.
  bool Saw(int64_t doorMs, int64_t timeScale = kDoorTimeScale) const {
    const int64_t elapsedUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
    return elapsedUs * timeScale >= (doorMs - timeScale) * 1000;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace quorlin::testing
