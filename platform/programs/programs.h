#pragma once
// Programs the door runs and waits for: the sysop's shell and the file sender.
#include <cstdint>
#include <functional>
#include <string>

namespace quorlin {

class Line;

struct ProgramOutcome {
  bool started = false;
  int exitStatus = -1;
  std::string reason;  // why it could not be started
  // The caller left while it ran: the door ended it (the caller hung up, the line
  // dropped or a signal ended the call), or a program on the line failed as it went.
  bool callerLeft = false;
  // The door ended it because the caller's time ran out.
  bool timeUp = false;
};

// Whether the caller's time has run out; asked about once a second while a program
// on the line runs. Empty: the time never runs out.
using TimeIsUp = std::function<bool()>;

// While a program runs the door watches for the caller leaving (a hangup or a
// signal that ends the call, the line dropping), and for a program on the line also
// for the caller's time running out: the program is then ended, and so is everything
// it started in its process group.
class Programs {
 public:
  virtual ~Programs() = default;
  // The user's $SHELL (or /bin/sh), interactive on the sysop terminal; callerLine
  // (nullptr in local mode) is watched for the caller leaving.
  virtual ProgramOutcome RunShell(Line* callerLine) = 0;
  // A command line through /bin/sh -c in the current directory, with the caller's
  // line as its standard input and output (/dev/null without a line, in local mode);
  // its standard error goes to the sysop
  // terminal when there is one, else nowhere.
  virtual ProgramOutcome RunOnLine(const std::string& commandLine, Line* line, bool sysopTerminalPresent,
                                   const TimeIsUp& timeIsUp = {}) = 0;
};

class SystemPrograms : public Programs {
 public:
  // How long a program the door ends has after SIGTERM, before SIGKILL.
  static constexpr int64_t kEndGraceMs = 1000;
  explicit SystemPrograms(int64_t endGraceMs = kEndGraceMs) : endGraceMs_(endGraceMs) {}
  ProgramOutcome RunShell(Line* callerLine) override;
  ProgramOutcome RunOnLine(const std::string& commandLine, Line* line, bool sysopTerminalPresent,
                           const TimeIsUp& timeIsUp = {}) override;

 private:
  int64_t endGraceMs_;
};

}  // namespace quorlin
