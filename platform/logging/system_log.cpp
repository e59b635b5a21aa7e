#include "platform/logging/system_log.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/posix/system_error.h"
#include "platform/posix/unique_fd.h"

namespace quorlin {
namespace {

constexpr char kIdent[] = "quorlin";
constexpr char kSystemLogSocket[] = "/dev/log";

int Priority(SystemLog::Severity severity) {
  return LOG_USER | (severity == SystemLog::Severity::kError ? LOG_ERR : LOG_INFO);
}

int64_t MonotonicNowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What syslog(3) sends to /dev/log: "<priority>Mmm dd hh:mm:ss ident[pid]: line".
std::string SyslogMessage(int priority, const std::string& line) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  return "<" + std::to_string(priority) + ">" + stamp + " " + kIdent + "[" + std::to_string(getpid()) + "]: " + line;
}

// Waits until the descriptor takes more bytes, looking at least once, until the
// deadline. False when it does not by then, or has failed.
bool WaitForRoom(int descriptor, int64_t deadlineMs) {
  for (;;) {
    pollfd watch{descriptor, POLLOUT, 0};
    const int ready = poll(&watch, 1, int(std::max<int64_t>(0, deadlineMs - MonotonicNowMs())));
    if (ready > 0) return (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool SendWithin(int socket, std::string_view bytes, int64_t deadlineMs) {
  while (!bytes.empty()) {
    const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(size_t(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) &&
               WaitForRoom(socket, deadlineMs)) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// A connection to the log's socket of the type; none, with errno set, when the
// socket is missing, of the other type or nobody listens there.
UniqueFd ConnectToLog(const sockaddr_un& address, int type, int64_t deadlineMs) {
  UniqueFd socket(::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return socket;
  if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return socket;
  if (errno != EINPROGRESS || !WaitForRoom(socket.Get(), deadlineMs)) return UniqueFd();
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return UniqueFd();
  return socket;
}

std::string LogSocketPath() {
  const char* testSocket = std::getenv("QUORLIN_SYSLOG_SOCKET");
  return testSocket && *testSocket ? testSocket : kSystemLogSocket;
}

}  // namespace

SystemSyslog::SystemSyslog() : SystemSyslog(LogSocketPath(), kSendBoundMs) {}

SystemSyslog::SystemSyslog(std::string socketPath, int64_t boundMs)
    : socketPath_(std::move(socketPath)), boundMs_(boundMs) {}

bool SystemSyslog::Record(Severity severity, const std::string& line) {
  const int64_t deadlineMs = MonotonicNowMs() + boundMs_;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath_.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  std::string message = SyslogMessage(Priority(severity), line);
  UniqueFd socket = ConnectToLog(address, SOCK_DGRAM, deadlineMs);
  if (!socket && errno == EPROTOTYPE) {
    // A log daemon listening on a stream socket: each message ends with a NUL.
    socket = ConnectToLog(address, SOCK_STREAM, deadlineMs);
    message += '\0';
  }
  return socket && SendWithin(socket.Get(), message, deadlineMs);
}

bool SystemSyslog::StandardErrorIsAmong(std::span<const int> descriptors) {
  // Standard error is looked at once, each descriptor once.
  struct stat standardError {};
  bool described = false;
  for (int descriptor : descriptors) {
    if (descriptor == STDERR_FILENO) return true;
    if (descriptor < 0) continue;
    if (!described && fstat(STDERR_FILENO, &standardError) != 0) return false;
    described = true;
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && status.st_dev == standardError.st_dev &&
        status.st_ino == standardError.st_ino) {
      return true;
    }
  }
  return false;
}

bool SystemSyslog::StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void SystemSyslog::WriteStandardError(const std::string& line) {
  // In pieces a pipe with room takes whole, so that a reader who stopped reading
  // holds the door no longer than the bound.
  const int64_t deadlineMs = MonotonicNowMs() + boundMs_;
  const std::string withLineEnd = line + "\n";
  std::string_view text = withLineEnd;
  while (!text.empty() && WaitForRoom(STDERR_FILENO, deadlineMs)) {
    const ssize_t written = write(STDERR_FILENO, text.data(), std::min<size_t>(text.size(), PIPE_BUF));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(size_t(written));
  }
}

bool StandardErrorIsStdioTerminalOrSocket() {
  struct stat status {};
  if (fstat(STDERR_FILENO, &status) != 0) return false;
  const bool terminalOrSocket = isatty(STDERR_FILENO) == 1 || S_ISSOCK(status.st_mode);
  return terminalOrSocket && (SameFile(STDERR_FILENO, STDIN_FILENO) || SameFile(STDERR_FILENO, STDOUT_FILENO));
}

}  // namespace quorlin
