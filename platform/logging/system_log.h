#pragma once
// The system log, where the door leaves one line per call for the sysop, and
// standard error, where boards and services keep a program's complaints.
#include <span>
#include <string>

namespace quorlin {

class SystemLog {
 public:
  enum class Severity { kInfo, kError };
  virtual ~SystemLog() = default;
  // One line to the system log.
  virtual void Record(Severity severity, const std::string& line) = 0;
  // True when standard error is the same open file as one of the descriptors (the
  // caller's line): nothing meant for the sysop may be written there.
  virtual bool StandardErrorIsAmong(std::span<const int> descriptors) = 0;
  virtual void WriteStandardError(const std::string& line) = 0;
};

// syslog(3), facility user, ident "quorlin". Test hook: when QUORLIN_SYSLOG_SOCKET
// names a datagram socket, the line goes there instead, in the form syslog(3) sends
// to /dev/log, so that tests need no syslog daemon.
class SystemSyslog : public SystemLog {
 public:
  void Record(Severity severity, const std::string& line) override;
  bool StandardErrorIsAmong(std::span<const int> descriptors) override;
  void WriteStandardError(const std::string& line) override;
};

}  // namespace quorlin
