#pragma once
// Programs the door runs and waits for: the sysop's shell and the file sender.
#include <string>

namespace quorlin {

class Line;

struct ProgramOutcome {
  bool started = false;
  int exitStatus = -1;
  std::string reason;  // why it could not be started
};

class Programs {
 public:
  virtual ~Programs() = default;
  // The user's $SHELL (or /bin/sh), interactive on the sysop terminal.
  virtual ProgramOutcome RunShell() = 0;
  // A command line through /bin/sh -c in the current directory, with the caller's
  // line as its standard input and output (/dev/null without a line, in local mode);
  // its standard error goes to the sysop
  // terminal when there is one, else nowhere.
  virtual ProgramOutcome RunOnLine(const std::string& commandLine, Line* line,
                                   bool sysopTerminalPresent) = 0;
};

class SystemPrograms : public Programs {
 public:
  ProgramOutcome RunShell() override;
  ProgramOutcome RunOnLine(const std::string& commandLine, Line* line,
                           bool sysopTerminalPresent) override;
};

}  // namespace quorlin
