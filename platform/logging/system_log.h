#pragma once
// The system log, where the door leaves one line per call for the sysop, and
// standard error, where boards and services keep a program's complaints.
#include <cstdint>
#include <span>
#include <string>

namespace quorlin {

class SystemLog {
 public:
  enum class Severity { kInfo, kError };
  virtual ~SystemLog() = default;
  // One line to the system log, without holding the door up for more than a moment:
  // false when no log took it (none on this machine, or it stayed full).
  virtual bool Record(Severity severity, const std::string& line) = 0;
  // True when standard error is the same open file as one of the descriptors (the
  // caller's line): nothing meant for the sysop may be written there.
  virtual bool StandardErrorIsAmong(std::span<const int> descriptors) = 0;
  // True when standard error is a terminal: a sysop's screen or a caller's pty, not
  // a log that keeps lines.
  virtual bool StandardErrorIsTerminal() = 0;
  virtual void WriteStandardError(const std::string& line) = 0;
};

// The local system log's socket, /dev/log, spoken to as syslog(3) does (facility
// user, ident "quorlin", the pid), but never blocking: each send, its connection and
// its waits for room included, gives up after kSendBoundMs, so a log daemon that has
// stopped reading cannot keep a caller's line or a board's node. Standard error is
// written under the same bound. Test hook: QUORLIN_SYSLOG_SOCKET names another socket.
class SystemSyslog : public SystemLog {
 public:
  static constexpr int64_t kSendBoundMs = 100;

  SystemSyslog();
  SystemSyslog(std::string socketPath, int64_t boundMs);

  bool Record(Severity severity, const std::string& line) override;
  bool StandardErrorIsAmong(std::span<const int> descriptors) override;
  bool StandardErrorIsTerminal() override;
  void WriteStandardError(const std::string& line) override;

 private:
  std::string socketPath_;
  int64_t boundMs_;
};

// True when standard error is a terminal or a socket that is standard input or output
// too: a board's pty or a listener's connection on every descriptor, which may be the
// caller's line before the drop file says who is there, or the sysop's terminal.
bool StandardErrorIsStdioTerminalOrSocket();

}  // namespace quorlin
