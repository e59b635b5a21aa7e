#include "platform/time/wait.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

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

}  // namespace

uint32_t WaitForDescriptors(std::span<const int> descriptors, int hangupDescriptor, int64_t timeoutMs) {
  // On the stack: a wait comes with every key, and the result has a bit for only 32.
  pollfd watched[kMostDescriptors + 2];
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
  const int signalDescriptor = SignalWakeDescriptor();
  if (signalDescriptor >= 0) watched[watchedCount++] = {signalDescriptor, POLLIN, 0};
  if (timeoutMs < 0) timeoutMs = 0;
  if (timeoutMs > kLongestWaitMs) timeoutMs = kLongestWaitMs;
  const int64_t deadline = MonotonicNowMs() + timeoutMs;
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

}  // namespace quorlin
