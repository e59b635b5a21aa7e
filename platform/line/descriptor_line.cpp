#include "platform/line/descriptor_line.h"

#include "platform/time/signals.h"
#include "platform/posix/system_error.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace quorlin {
namespace {

// Enough for any burst a caller can send between two looks at the line, small
// enough that one look never holds the door for long.
constexpr std::size_t kReadLimit = 64 * 1024;
// Read on the stack and appended: growing the string first would zero-fill it per read.
constexpr std::size_t kReadChunk = 4 * 1024;

bool UsableDescriptor(int fd, bool forWriting, std::string& reason) {
  const std::string name = "descriptor " + std::to_string(fd);
  if (fd < 0 || fcntl(fd, F_GETFD) == -1) {
    reason = name + " is not open";
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  const int access = flags & O_ACCMODE;
  if (flags == -1 || (forWriting ? access == O_RDONLY : access == O_WRONLY)) {
    reason = name + " is not open for " + (forWriting ? "writing" : "reading");
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    reason = name + " is a directory";
    return false;
  }
  return true;
}

bool IsSocket(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
}

// Typed keys and short prompts must not wait for Nagle's algorithm.
void SetNoDelayOnTcp(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return;
  sockaddr_storage address{};
  socklen_t addressLength = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) return;
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return;
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

DescriptorLine::DescriptorLine(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {}

DescriptorLine::~DescriptorLine() { DescriptorLine::Close(); }

void DescriptorLine::Own(UniqueFd fd) {
  readFd_ = writeFd_ = fd.Get();
  owned_ = std::move(fd);
}

bool DescriptorLine::Open(std::string& reason) {
  if (open_) return true;
  if (!UsableDescriptor(readFd_, false, reason) || !UsableDescriptor(writeFd_, true, reason)) {
    return false;
  }
  // Both sets of modes are kept before either changes, so that one terminal reached
  // through two descriptors is still given back as it was.
  readModes_.Capture(readFd_);
  if (SameFile(readFd_, writeFd_)) {
    writeModes_.Release();
  } else {
    writeModes_.Capture(writeFd_);
  }
  readModes_.MakeRaw();
  writeModes_.MakeRaw();
  writeIsTerminal_ = isatty(writeFd_) != 0;
  writeIsSocket_ = IsSocket(writeFd_);
  readIsSocket_ = IsSocket(readFd_);
  SetNoDelayOnTcp(readFd_);
  if (writeFd_ != readFd_) SetNoDelayOnTcp(writeFd_);
  gone_ = false;
  open_ = true;
  return true;
}

void DescriptorLine::Close() {
  if (open_) {
    writeModes_.Restore();
    readModes_.Restore();
    writeModes_.Release();
    readModes_.Release();
    open_ = false;
  }
  if (owned_) {
    owned_.Reset();
    readFd_ = writeFd_ = -1;
  }
}

// One read of what is waiting, without blocking: a socket is read with
// MSG_DONTWAIT; anything else is polled first, since the descriptor may be shared
// with the board and is never switched to non-blocking. -1 with errno EAGAIN when
// nothing waits; 0 at the end of input.
ssize_t DescriptorLine::ReadWaiting(char* into, std::size_t size) {
  if (readIsSocket_) return recv(readFd_, into, size, MSG_DONTWAIT);
  if (readNonBlocking_) return read(readFd_, into, size);
  pollfd watch{readFd_, POLLIN, 0};
  const int ready = poll(&watch, 1, 0);
  if (ready < 0) return -1;
  if (ready == 0) {
    errno = EAGAIN;
    return -1;
  }
  if ((watch.revents & POLLIN) == 0) {
    errno = (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? EIO : EAGAIN;
    return -1;
  }
  return read(readFd_, into, size);
}

bool DescriptorLine::ReadAvailable(std::string& received) {
  if (!open_ || gone_) return false;
  std::size_t taken = 0;
  while (taken < kReadLimit) {
    char block[kReadChunk];
    const std::size_t chunk = std::min(kReadChunk, kReadLimit - taken);
    const ssize_t count = ReadWaiting(block, chunk);
    const int error = errno;
    if (count > 0) {
      received.append(block, static_cast<std::size_t>(count));
      taken += static_cast<std::size_t>(count);
      // A short read took everything there was; asking again costs an echo's time.
      if (static_cast<std::size_t>(count) < chunk) break;
    } else if (count == 0) {
      gone_ = true;
      break;
    } else if (error == EINTR) {
      continue;
    } else if (error == EAGAIN || error == EWOULDBLOCK) {
      break;
    } else {
      gone_ = true;  // EIO from a pty whose other side closed, ECONNRESET, ...
      break;
    }
  }
  return !gone_;
}

bool DescriptorLine::Write(std::string_view bytes) {
  if (!open_ || gone_) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const char* from = bytes.data() + done;
    const std::size_t left = bytes.size() - done;
    // send() on a socket, so a closed connection is EPIPE even if SIGPIPE is not ignored.
    const ssize_t count =
        writeIsSocket_ ? send(writeFd_, from, left, MSG_NOSIGNAL) : write(writeFd_, from, left);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
      continue;
    }
    // A hangup or terminate signal ends a write that a stalled caller holds up.
    if (count < 0 && errno == EINTR && !SignalPending()) continue;
    if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      if (WaitUntilWritable()) continue;
    }
    gone_ = true;
    return false;
  }
  return true;
}

bool DescriptorLine::WaitUntilWritable() {
  for (;;) {
    pollfd watch{writeFd_, POLLOUT, 0};
    const int ready = poll(&watch, 1, -1);
    if (ready < 0 && errno == EINTR && !SignalPending()) continue;
    return ready > 0 && (watch.revents & POLLOUT) != 0;
  }
}

void DescriptorLine::Drain() {
  if (open_ && !gone_ && writeIsTerminal_) DrainTerminal(writeFd_);
}

bool DescriptorLine::HangupReported() const {
  pollfd watch{readFd_, POLLIN, 0};
  if (poll(&watch, 1, 0) <= 0) return false;
  if ((watch.revents & POLLNVAL) != 0) return true;
  return (watch.revents & (POLLHUP | POLLERR)) != 0 && (watch.revents & POLLIN) == 0;
}

bool DescriptorLine::CarrierPresent() {
  if (!open_ || gone_) return false;
  if (HangupReported()) gone_ = true;
  return !gone_;
}

// Once the far end is gone nothing more can arrive, and a wait on the descriptor
// would only wake at once, again and again.
int DescriptorLine::WaitDescriptor() const { return open_ && !gone_ ? readFd_ : -1; }

ChildHandover DescriptorLine::HandToChild() {
  if (!open_) return ChildHandover(-1, -1);
  LendModes();
  return ChildHandover(readFd_, writeFd_, [this] { RetakeModes(); });
}

void DescriptorLine::LendModes() {
  writeModes_.Restore();
  readModes_.Restore();
}

void DescriptorLine::RetakeModes() {
  readModes_.MakeRaw();
  writeModes_.MakeRaw();
}

}  // namespace quorlin
