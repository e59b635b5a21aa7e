#include "platform/logging/system_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/system_error.h"
#include "platform/posix/unique_fd.h"

namespace quorlin {
namespace {

constexpr char kIdent[] = "quorlin";

int Priority(SystemLog::Severity severity) {
  return LOG_USER | (severity == SystemLog::Severity::kError ? LOG_ERR : LOG_INFO);
}

// What syslog(3) sends to /dev/log: "<priority>Mmm dd hh:mm:ss ident[pid]: line".
void SendToSocket(const char* socketPath, int priority, const std::string& line) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(socketPath) >= sizeof address.sun_path) return;
  std::strcpy(address.sun_path, socketPath);
  UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  const std::string datagram = "<" + std::to_string(priority) + ">" + stamp + " " + kIdent + "[" +
                               std::to_string(getpid()) + "]: " + line;
  [[maybe_unused]] ssize_t sent = sendto(socket.Get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                         reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

}  // namespace

void SystemSyslog::Record(Severity severity, const std::string& line) {
  if (const char* testSocket = std::getenv("QUORLIN_SYSLOG_SOCKET"); testSocket && *testSocket) {
    SendToSocket(testSocket, Priority(severity), line);
    return;
  }
  openlog(kIdent, LOG_PID, LOG_USER);
  syslog(Priority(severity), "%s", line.c_str());
  closelog();
}

bool SystemSyslog::StandardErrorIsAmong(std::span<const int> descriptors) {
  for (int descriptor : descriptors) {
    if (descriptor >= 0 && SameFile(STDERR_FILENO, descriptor)) return true;
  }
  return false;
}

void SystemSyslog::WriteStandardError(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace quorlin
