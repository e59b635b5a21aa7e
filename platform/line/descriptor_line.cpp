#include "platform/line/descriptor_line.h"

#include "platform/time/signals.h"
#include "platform/posix/held_files.h"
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

// What the line needs to know of a descriptor it is handed, learnt once at Open.
struct DescriptorProbe {
  int flags = -1;  // F_GETFL; -1 when the descriptor is not open
  bool described = false;
  struct stat status {};
  bool Socket() const { return described && S_ISSOCK(status.st_mode); }
  bool CharacterDevice() const { return described && S_ISCHR(status.st_mode); }
  bool Fifo() const { return described && S_ISFIFO(status.st_mode); }
};

// A socket is open both ways whatever its flags say: they are asked for only where
// the line reads it (whether it blocks).
DescriptorProbe Probe(int fd, bool reading) {
  DescriptorProbe probe;
  if (fd < 0) return probe;
  probe.described = fstat(fd, &probe.status) == 0;
  probe.flags = probe.Socket() && !reading ? O_RDWR : fcntl(fd, F_GETFL);
  return probe;
}

bool SameFile(const DescriptorProbe& a, const DescriptorProbe& b) {
  return a.described && b.described && a.status.st_dev == b.status.st_dev && a.status.st_ino == b.status.st_ino;
}

bool UsableDescriptor(int fd, const DescriptorProbe& probe, bool forWriting, std::string& reason) {
  const std::string name = "descriptor " + std::to_string(fd);
  if (probe.flags == -1) {
    reason = name + " is not open";
    return false;
  }
  const int access = probe.flags & O_ACCMODE;
  if (forWriting ? access == O_RDONLY : access == O_WRONLY) {
    reason = name + " is not open for " + (forWriting ? "writing" : "reading");
    return false;
  }
  if (probe.described && S_ISDIR(probe.status.st_mode)) {
    reason = name + " is a directory";
    return false;
  }
  return true;
}

// How often a write stalled by the caller looks for a signal that ends the call,
// where the signals' wake descriptor cannot tell it.
constexpr int kSignalLookMs = 100;

// A non-blocking open file of the line's own for a terminal or pipe the board
// handed over, so that the door never blocks in a read or a write while the board's
// descriptor stays as it was; invalid where none can be had (the line is then used
// through the board's descriptor).
UniqueFd NonBlockingCopy(int fd, const DescriptorProbe& probe, bool terminal, int access) {
  if (!probe.Fifo() && !terminal) return UniqueFd();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  UniqueFd copy(open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (copy && !SameFile(Probe(copy.Get(), false), probe)) copy.Reset();
  return copy;
}

// Typed keys and short prompts must not wait for Nagle's algorithm. Only a TCP
// socket takes the option; on any other internet socket it fails, harmlessly.
void SetNoDelayOnTcp(int fd) {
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
  // Each descriptor is looked at once; a board's one socket or terminal on both only once.
  const DescriptorProbe readProbe = Probe(readFd_, true);
  const bool oneFile = readFd_ == writeFd_;
  const DescriptorProbe writeProbe = oneFile ? readProbe : Probe(writeFd_, false);
  if (!UsableDescriptor(readFd_, readProbe, false, reason) || !UsableDescriptor(writeFd_, writeProbe, true, reason)) {
    return false;
  }
  const bool sameFile = oneFile || SameFile(readProbe, writeProbe);
  // Both sets of modes are kept before either changes, so that one terminal reached
  // through two descriptors is still given back as it was. Only a character device
  // can be a terminal.
  if (readProbe.CharacterDevice()) readModes_.Capture(readFd_);
  if (!sameFile && writeProbe.CharacterDevice()) writeModes_.Capture(writeFd_);
  readModes_.MakeRaw();
  writeModes_.MakeRaw();
  writeIsTerminal_ = sameFile ? readModes_.Captured() : writeModes_.Captured();
  readIsSocket_ = readProbe.Socket();
  writeIsSocket_ = writeProbe.Socket();
  if (readIsSocket_) SetNoDelayOnTcp(readFd_);
  if (writeIsSocket_ && !sameFile) SetNoDelayOnTcp(writeFd_);
  if (!ownNeverBlocks_ && !readIsSocket_) {
    readCopy_ = NonBlockingCopy(readFd_, readProbe, readModes_.Captured(), O_RDONLY);
  }
  if (!ownNeverBlocks_ && !writeIsSocket_) {
    writeCopy_ = NonBlockingCopy(writeFd_, writeProbe, writeIsTerminal_, O_WRONLY);
  }
  UseNonBlockingDescriptors();
  // A file the board left non-blocking cannot be waited on by a read.
  readInWait_.descriptor = readFd_;
  readInWait_.reopen = ownNeverBlocks_;
  readInWait_.blocks = ownNeverBlocks_ || (readProbe.flags & O_NONBLOCK) == 0;
  OfferReadInWait(&readInWait_);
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
  WithdrawReadInWait(readInWait_);
  readCopy_.Reset();
  writeCopy_.Reset();
  nonBlockingRead_ = nonBlockingWrite_ = -1;
  if (owned_) {
    owned_.Reset();
    readFd_ = writeFd_ = -1;
  }
}

void DescriptorLine::Release() {
  Close();
  // What the line opened itself is closed already; the descriptors the board handed
  // over, and every standard descriptor that is the same file, are let go of.
  HeldFiles handedOver;
  handedOver.Remember(readFd_);
  handedOver.Remember(writeFd_);
  handedOver.LetGo();
}

void DescriptorLine::UseNonBlockingDescriptors() {
  nonBlockingRead_ = ownNeverBlocks_ ? readFd_ : readCopy_.Get();
  nonBlockingWrite_ = ownNeverBlocks_ ? writeFd_ : writeCopy_.Get();
}

// One read of what is waiting, without blocking. -1 with errno EAGAIN when nothing
// waits; 0 at the end of input. Without a non-blocking descriptor the board's is
// polled first, since it is never switched to non-blocking.
ssize_t DescriptorLine::ReadWaiting(char* into, std::size_t size) {
  if (readIsSocket_) return recv(readFd_, into, size, MSG_DONTWAIT);
  if (nonBlockingRead_ >= 0) return read(nonBlockingRead_, into, size);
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

bool DescriptorLine::TakeReadOfWait(std::string& received, bool& done) {
  if (!readInWait_.holding) return false;
  readInWait_.holding = false;
  const ssize_t count = readInWait_.result;
  done = true;
  if (count == 0 || (count < 0 && readInWait_.error != EINTR)) {
    gone_ = true;  // the end of input, EIO from a pty whose other side closed, a reset
  } else if (count > 0) {
    received.append(readInWait_.bytes, static_cast<std::size_t>(count));
    // A short read took everything there was, as below.
    if (static_cast<std::size_t>(count) < sizeof readInWait_.bytes) {
      presenceSeen_ = true;
    } else {
      done = false;
    }
  }
  return true;
}

bool DescriptorLine::ReadAvailable(std::string& received) {
  presenceSeen_ = false;
  if (!open_ || gone_) return false;
  bool done = false;
  if (!TakeReadOfWait(received, done) || !done) ReadWhatWaits(received);
  return !gone_;
}

// Out of line: a key that the wait read is taken without this read block on the stack.
[[gnu::noinline]] void DescriptorLine::ReadWhatWaits(std::string& received) {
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
      // A line whose far end is gone says so to a read (end of input, EIO, a reset):
      // this one is there.
      presenceSeen_ = true;
      break;
    } else {
      gone_ = true;  // EIO from a pty whose other side closed, ECONNRESET, ...
      break;
    }
  }
}

// send() on a socket, so a closed connection is EPIPE even if SIGPIPE is not ignored.
ssize_t DescriptorLine::WriteSome(const char* from, std::size_t size) {
  if (writeIsSocket_) return send(writeFd_, from, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  return write(nonBlockingWrite_ >= 0 ? nonBlockingWrite_ : writeFd_, from, size);
}

bool DescriptorLine::Write(std::string_view bytes) {
  if (!open_ || gone_) return false;
  const bool mayBlock = !writeIsSocket_ && nonBlockingWrite_ < 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    const ssize_t count = WriteSome(bytes.data() + done, left);
    const int error = errno;
    if (count > 0) {
      done += static_cast<std::size_t>(count);
      // A blocking write cut short by a signal that ends the call: the caller had
      // stopped reading, and a second write would wait for a second signal.
      if (mayBlock && static_cast<std::size_t>(count) < left && SignalPending()) break;
      continue;
    }
    if (count < 0 && error == EINTR && !SignalPending()) continue;
    if ((count == 0 || error == EAGAIN || error == EWOULDBLOCK) && WaitUntilWritable()) continue;
    break;
  }
  if (done == bytes.size()) return true;
  gone_ = true;
  return false;
}

bool DescriptorLine::WriteAvailable(std::string_view bytes, size_t& taken) {
  taken = 0;
  if (!open_ || gone_) return false;
  // Without a descriptor that never blocks, the line can only be written whole.
  if (!writeIsSocket_ && nonBlockingWrite_ < 0) {
    if (!Write(bytes)) return false;
    taken = bytes.size();
    return true;
  }
  while (taken < bytes.size()) {
    const ssize_t count = WriteSome(bytes.data() + taken, bytes.size() - taken);
    if (count > 0) {
      taken += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      return true;  // the caller takes no more now
    } else {
      gone_ = true;
      return false;
    }
  }
  return true;
}

int DescriptorLine::WriteWaitDescriptor() const {
  if (!open_ || gone_) return -1;
  return nonBlockingWrite_ >= 0 ? nonBlockingWrite_ : writeFd_;
}

bool DescriptorLine::WaitUntilWritable() {
  const int fd = nonBlockingWrite_ >= 0 ? nonBlockingWrite_ : writeFd_;
  int wake = SignalWakeDescriptor();
  for (;;) {
    if (SignalPending()) return false;
    pollfd watch[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    // A wake for another signal (a window change) is the door's to take: the signals
    // that end the call are then looked for now and then instead.
    const int ready = poll(watch, 2, wake >= 0 ? -1 : kSignalLookMs);
    if (ready < 0 && errno != EINTR) return false;
    if ((watch[0].revents & POLLOUT) != 0) return true;
    if ((watch[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    if ((watch[1].revents & POLLIN) != 0) wake = -1;
  }
}

// After a signal that ends the call, a terminal that does not drain must not hold the door.
void DescriptorLine::Drain() {
  if (open_ && !gone_ && writeIsTerminal_ && !SignalPending()) DrainTerminal(writeFd_);
}

bool DescriptorLine::HangupReported() const {
  pollfd watch{readFd_, POLLIN, 0};
  if (poll(&watch, 1, 0) <= 0) return false;
  if ((watch.revents & POLLNVAL) != 0) return true;
  return (watch.revents & (POLLHUP | POLLERR)) != 0 && (watch.revents & POLLIN) == 0;
}

bool DescriptorLine::CarrierPresent() {
  if (!open_ || gone_) return false;
  // Asked right after a read that found the line there, the poll would only repeat it.
  if (!std::exchange(presenceSeen_, false) && HangupReported()) gone_ = true;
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
