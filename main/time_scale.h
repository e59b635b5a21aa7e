#pragma once
// How fast the door's clock runs: the tests speed it up, so that they sit through
// none of the door's pauses and limits with nothing else in the door changed.
#include <cstdint>

namespace quorlin {

// QUORLIN_TIME_SCALE=N, a whole number from 1 to 1000: the door's pauses, its
// inactivity limit and its minute timer take a N-th of their time. Unset, or any
// other value, the door keeps true time.
int64_t DoorTimeScale();

}  // namespace quorlin
