#include "platform/time/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/time/signals.h"

namespace quorlin {
namespace {

constexpr int64_t kLongestWaitMs = 24 * 3600 * 1000;
constexpr size_t kMostDescriptors = 32;

int64_t MonotonicNowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

ReadInWait* offeredRead = nullptr;
int signalledDescriptor = -1;

// The bit of the line's descriptor when the wait could read it itself: it is the one
// descriptor watched for input but one whose input signals, nothing is watched for a
// hang-up only or for room to write, and its copy blocks. -1 otherwise.
int ReadableIndex(std::span<const int> descriptors, int hangupDescriptor, int writableDescriptor) {
  if (offeredRead == nullptr || !offeredRead->blocks || hangupDescriptor >= 0 || writableDescriptor >= 0) {
    return -1;
  }
  int index = -1;
  for (size_t at = 0; at < descriptors.size() && at < kMostDescriptors; ++at) {
    if (descriptors[at] < 0 || descriptors[at] == signalledDescriptor) continue;
    if (descriptors[at] != offeredRead->descriptor || index >= 0) return -1;
    index = int(at);
  }
  return index;
}

// The file the wait reads and its slot, made at the first wait that reads the line
// (out of line: the waits after it only find them made).
[[gnu::noinline]] bool MakeCopies(ReadInWait& read) {
  if (read.file < 0 && !read.reopen) read.file = read.descriptor;
  if (read.file < 0) {
    const std::string path = "/proc/self/fd/" + std::to_string(read.descriptor);
    read.file = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const int flags = read.file >= 0 ? fcntl(read.file, F_GETFL) : -1;
    if (flags == -1 || fcntl(read.file, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  }
  if (read.slot < 0) read.slot = fcntl(read.file, F_DUPFD_CLOEXEC, 3);
  return read.slot >= 0;
}

// The read of a wait on the line alone: true when it brought something (bytes, the
// end of input, an error) for the line to take, false when a signal, the deadline or
// a file that does not block ended it first.
bool ReadTheLine(ReadInWait& read, int64_t deadlineMs) {
  if (read.holding) return true;
  if (read.slot < 0 && !MakeCopies(read)) {
    read.blocks = false;
    return false;
  }
  // Armed first: a signal from here on ends the read, one before is seen below, and
  // the timer is set (or found set) while the read is armed, so it cannot be missed.
  ArmRead(read.slot);
  if (!WakeReadsBy(deadlineMs)) {
    DisarmRead(read.slot, read.file);
    read.blocks = false;
    return false;
  }
  // A signal that came before the read was armed still ends the wait, as the wake
  // descriptor would end a poll.
  if (SignalPending() || InputSignalWaiting() || MonotonicNowMs() >= deadlineMs) {
    DisarmRead(read.slot, read.file);
    return false;
  }
  const ssize_t count = ::read(read.slot, read.bytes, sizeof read.bytes);
  const int error = count < 0 ? errno : 0;  // errno is a call of the C library's: asked only on failure
  // A read ended by a signal found end of input in its slot, or was interrupted.
  if (DisarmRead(read.slot, read.file) && count <= 0) return false;
  if (count < 0 && error == EINTR) return false;
  if (count < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
    read.blocks = false;  // the board's file does not block: waits poll it from now on
    return false;
  }
  read.result = count;
  read.error = error;
  read.holding = true;
  return true;
}

// The poll of a wait that does not read the line itself. Out of line, so that a wait
// that reads the line keeps the poll set off its stack: a key then touches fewer of
// its lines and pages.
[[gnu::noinline]] uint32_t PollDescriptors(std::span<const int> descriptors, int hangupDescriptor,
                                           int writableDescriptor, int64_t deadline) {
  // On the stack: a wait comes with every key, and the result has a bit for only 32.
  pollfd watched[kMostDescriptors + 3];
  size_t indexOf[kMostDescriptors];  // the place in descriptors of each watched one
  size_t watchedCount = 0;
  for (size_t index = 0; index < descriptors.size() && index < kMostDescriptors; ++index) {
    if (descriptors[index] < 0) continue;
    indexOf[watchedCount] = index;
    watched[watchedCount++] = {descriptors[index], POLLIN, 0};
  }
  const size_t readableCount = watchedCount;
  // A hangup, an error, or a socket peer that closed; not what there is to read.
  if (hangupDescriptor >= 0) watched[watchedCount++] = {hangupDescriptor, POLLRDHUP, 0};
  // Room for output the caller has not taken yet.
  if (writableDescriptor >= 0) watched[watchedCount++] = {writableDescriptor, POLLOUT, 0};
  const int signalDescriptor = SignalWakeDescriptor();
  if (signalDescriptor >= 0) watched[watchedCount++] = {signalDescriptor, POLLIN, 0};
  for (;;) {
    const int64_t remaining = deadline - MonotonicNowMs();
    const int ready = poll(watched, watchedCount, int(remaining < 0 ? 0 : remaining));
    if (ready < 0 && errno == EINTR && !SignalPending()) continue;
    if (ready < 0) return ~0u;  // nothing is known: everything may be ready
    uint32_t readable = 0;
    for (size_t at = 0; at < readableCount; ++at) {
      if (watched[at].revents != 0) readable |= 1u << indexOf[at];
    }
    return readable;
  }
}

}  // namespace

void OfferReadInWait(ReadInWait* read) { offeredRead = read; }

void WakesBySignal(int descriptor, bool wakes) {
  if (wakes) {
    signalledDescriptor = descriptor;
  } else if (signalledDescriptor == descriptor) {
    signalledDescriptor = -1;
  }
}

void WithdrawReadInWait(ReadInWait& read) {
  if (offeredRead == &read) offeredRead = nullptr;
  if (read.slot >= 0) close(read.slot);
  if (read.file >= 0 && read.file != read.descriptor) close(read.file);
  read.slot = read.file = -1;
  read.holding = false;
}

uint32_t WaitForDescriptors(std::span<const int> descriptors, int hangupDescriptor, int writableDescriptor,
                            int64_t timeoutMs) {
  // The door sleeps only with its signal handlers set: one held since the start is taken here.
  InstallHeldSignalHandlers();
  if (timeoutMs < 0) timeoutMs = 0;
  if (timeoutMs > kLongestWaitMs) timeoutMs = kLongestWaitMs;
  const int64_t deadline = MonotonicNowMs() + timeoutMs;
  // A wait of no time only looks: that is a poll's.
  const int lineIndex = timeoutMs > 0 ? ReadableIndex(descriptors, hangupDescriptor, writableDescriptor) : -1;
  if (lineIndex >= 0) {
    if (ReadTheLine(*offeredRead, deadline)) return 1u << lineIndex;
    // Woken without input: the deadline, a signal, or a socket whose input signals.
    if (offeredRead->blocks) return 0;
  }
  return PollDescriptors(descriptors, hangupDescriptor, writableDescriptor, deadline);
}

}  // namespace quorlin
