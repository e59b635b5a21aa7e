#include "platform/programs/child_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line/line.h"
#include "platform/programs/child_process.h"
#include "platform/time/signals.h"

namespace quorlin {
namespace {

constexpr std::size_t kChunk = 16 * 1024;
// What the child wrote that the line has not taken yet; past this the child is left
// unread, and the door looks at the caller again, so a sender streaming data still
// hears the receiver's acknowledgements.
constexpr std::size_t kToLineLimit = 64 * 1024;
// Caller's bytes the child has not taken yet; past this the line is left unread.
constexpr std::size_t kToChildLimit = 64 * 1024;
// Where a pidfd cannot be had, how often the door looks whether the child has ended.
constexpr int kReapPollMs = 20;
// How often the door looks at the carrier while the child runs.
constexpr int kCarrierLookMs = 1000;

}  // namespace

ChildRelay::ChildRelay(Line& line) : line_(line) {}

ChildRelay::~ChildRelay() {
  if (doorEnd_ >= 0) close(doorEnd_);
  if (childEnd_ >= 0) close(childEnd_);
}

bool ChildRelay::Open(std::string& reason) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    reason = std::string("cannot make a relay for the line: ") + std::strerror(errno);
    return false;
  }
  doorEnd_ = ends[0];
  childEnd_ = ends[1];
  // Only the door's end: the child's stays blocking, as programs on a line expect.
  const int flags = fcntl(doorEnd_, F_GETFL);
  if (flags != -1) fcntl(doorEnd_, F_SETFL, flags | O_NONBLOCK);
  return true;
}

std::optional<int> ChildRelay::RunUntilExit(RunningChild& child, int64_t graceMs,
                                            const std::function<bool()>& timeIsUp, bool& callerLeft, bool& timeUp) {
  // The child has its copy; with ours gone, its end closing is seen here.
  if (childEnd_ >= 0) close(childEnd_);
  childEnd_ = -1;
  SignalWakeWatch signalWake;
  while (!child.HasEnded()) {
    WaitForTraffic(child.EndDescriptor(), signalWake);
    CarryFromChild();
    CarryToChild();
    if (!lineAlive_ || SignalPending() || !line_.CarrierPresent()) {
      callerLeft = true;
      return child.End(graceMs);
    }
    if (timeIsUp && timeIsUp()) {
      timeUp = true;
      return child.End(graceMs);
    }
  }
  // Everything the child wrote before it ended is in the socket by now; it goes on
  // while the caller takes it. A caller who left or whose time ran out is the door's
  // to act on once the relay is done.
  while (!AllCarried() && !SignalPending() && line_.CarrierPresent() && !(timeIsUp && timeIsUp())) {
    WaitForTraffic(-1, signalWake);
    CarryFromChild();
  }
  return child.Wait();
}

void ChildRelay::WaitForTraffic(int endFd, SignalWakeWatch& signalWake) {
  pollfd watch[5];
  nfds_t count = 0;
  short relayEvents = 0;
  if (childWrites_ && toLine_.size() < kToLineLimit) relayEvents |= POLLIN;
  if (childReads_ && !toChild_.empty()) relayEvents |= POLLOUT;
  if (relayEvents != 0) watch[count++] = {doorEnd_, relayEvents, 0};
  const int lineFd = lineAlive_ ? line_.WaitDescriptor() : -1;
  if (lineFd >= 0 && toChild_.size() < kToChildLimit) watch[count++] = {lineFd, POLLIN, 0};
  const int roomFd = lineAlive_ && (!toLine_.empty() || line_.OutputWaiting()) ? line_.WriteWaitDescriptor() : -1;
  if (roomFd >= 0) watch[count++] = {roomFd, POLLOUT, 0};
  if (endFd >= 0) watch[count++] = {endFd, POLLIN, 0};
  const nfds_t signalAt = count;
  if (signalWake.Descriptor() >= 0) watch[count++] = {signalWake.Descriptor(), POLLIN, 0};
  poll(watch, count, signalWake.TimeoutMs(endFd >= 0 ? kCarrierLookMs : kReapPollMs));
  if (signalAt < count) signalWake.Woke(watch[signalAt].revents);
}

void ChildRelay::CarryFromChild() {
  char block[kChunk];
  while (childWrites_ && toLine_.size() < kToLineLimit) {
    const ssize_t count = read(doorEnd_, block, sizeof block);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (count <= 0) {
      childWrites_ = false;  // every copy of the child's end is closed
      break;
    }
    if (lineAlive_) toLine_.append(block, static_cast<std::size_t>(count));
  }
  if (!lineAlive_ || (toLine_.empty() && !line_.OutputWaiting())) return;
  std::size_t taken = 0;
  if (!line_.WriteAvailable(toLine_, taken)) {
    LoseLine();
    return;
  }
  toLine_.erase(0, taken);
}

bool ChildRelay::AllCarried() const {
  return !lineAlive_ || (!childWrites_ && toLine_.empty() && !line_.OutputWaiting());
}

void ChildRelay::CarryToChild() {
  if (lineAlive_ && toChild_.size() < kToChildLimit && !line_.ReadAvailable(toChild_)) {
    LoseLine();
  }
  if (!childReads_) toChild_.clear();  // nobody will ever read it
  while (!toChild_.empty()) {
    const ssize_t count = send(doorEnd_, toChild_.data(), toChild_.size(), MSG_NOSIGNAL);
    if (count > 0) {
      toChild_.erase(0, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    childReads_ = false;  // EPIPE: the child closed its input
    toChild_.clear();
  }
}

void ChildRelay::LoseLine() {
  lineAlive_ = false;
  toLine_.clear();
}

}  // namespace quorlin
