#pragma once
// The one place where the door blocks: a poll over the descriptors a wait watches
// and the signal wake descriptor, with a timeout.
#include <cstdint>
#include <span>

namespace quorlin {

// Blocks until one of the descriptors is readable or hung up, the hang-up
// descriptor hangs up (what it has to read does not end the wait), a signal the
// door watches arrives, or timeoutMs passes. A negative descriptor is skipped, and
// so is any after the first 32.
// Bit i of the result is clear when descriptors[i] surely has nothing to read.
uint32_t WaitForDescriptors(std::span<const int> descriptors, int hangupDescriptor, int64_t timeoutMs);

}  // namespace quorlin
