#pragma once
// The one place where the door blocks: a poll over the descriptors a wait watches
// and the signal wake descriptor, with a timeout; or, when the caller's line is all
// a wait watches, one blocking read of the line.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorlin {

// Blocks until one of the descriptors is readable or hung up, the hang-up
// descriptor hangs up (what it has to read does not end the wait), the writable
// descriptor has room to write, a signal the door watches arrives, or timeoutMs
// passes. A negative descriptor is skipped, and so is any after the first 32.
// Bit i of the result is clear when descriptors[i] surely has nothing to read.
uint32_t WaitForDescriptors(std::span<const int> descriptors, int hangupDescriptor, int writableDescriptor,
                            int64_t timeoutMs);

// A line the wait may read itself. A wait that watches this descriptor alone for
// input blocks in a read of it, instead of a poll and then the line's read: a key
// then costs the read and the echo's write. What the read brought is held here
// until the line takes it.
struct ReadInWait {
  // Keys come a few bytes at a time; a longer burst fills it, and the line reads the
  // rest without waiting. Small, so that it takes no page of its own in every node.
  static constexpr size_t kBlockSize = 256;
  int descriptor = -1;  // the line's, as waits are given it
  // The line's own file is non-blocking: the wait reads a second, blocking open file
  // of the same device instead of a copy of the descriptor.
  bool reopen = false;
  bool blocks = true;   // false once a read of it did not wait (a non-blocking file)
  int file = -1;        // the blocking file read: the descriptor itself, or the reopened one
  int slot = -1;        // a copy of file that the wait reads (a signal may replace it)
  bool holding = false;
  ssize_t result = 0;   // of the read held: the count, 0 at the end of input, -1 an error
  int error = 0;
  char bytes[kBlockSize];
};
// A descriptor whose input also raises a signal that ends a wait reading the line
// (signals.h: WakeOnInput), so that such a wait need not poll it; false again when
// it may hold what raises none. One at a time.
void WakesBySignal(int descriptor, bool wakes);

// The line that may be read so: one at a time.
void OfferReadInWait(ReadInWait* read);
// No longer read by waits; the copies made for it are closed, what it held is dropped.
void WithdrawReadInWait(ReadInWait& read);

}  // namespace quorlin
