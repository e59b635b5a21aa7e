#pragma once
// The real services of the machine, wired for the door.
#include <memory>

#include "door/door.h"
#include "main/time_scale.h"
#include "platform/console/terminal_claim.h"
#include "platform/line/line.h"

namespace quorlin {

class MonitoredConsole;
class PairedConsole;
class PlainAnsiConsole;

// Every node offers its screen to quorlin-monitor. The sysop terminal, which shows
// the screen as well, is standard input and output when they are a terminal, are not
// the caller's line, and no other running node draws there. A start-up failure
// before the drop file says who is there is shown without taking the terminal over.
class SystemConsoles : public Platform::ConsoleChooser {
 public:
  explicit SystemConsoles(Clock& clock);
  ~SystemConsoles() override;
  // The terminal on standard input is left alone whatever it is: the board's own,
  // which nobody at it reads.
  void RunWithoutLocalScreen() { withoutLocalScreen_ = true; }
  SysopConsole& Choose(Platform::CallerOnStdio callerOnStdio) override;
  void Report(const std::vector<std::string>& lines) override;
  std::string NoLocalScreenReason() const override { return noLocalScreenReason_; }

 private:
  // The curses console on the terminal, when it is this node's to draw on.
  void StartTerminal();

  Clock& clock_;
  bool withoutLocalScreen_ = false;
  TerminalClaim claim_;
  std::string noLocalScreenReason_;
  std::unique_ptr<SysopConsole> curses_;  // from the curses module, when a terminal is there
  std::unique_ptr<MonitoredConsole> monitored_;
  std::unique_ptr<PairedConsole> paired_;
  std::unique_ptr<PlainAnsiConsole> plain_;
  HeadlessConsole headless_;  // a start-up failure's, without a local screen
  Platform::CallerOnStdio callerOnStdio_ = Platform::CallerOnStdio::kNotYetKnown;
};

struct SystemPlatform {
  // The door's pauses and limits run on a clock the tests may speed up; what the
  // sysop's screen times (its notices) keeps true time.
  SystemClock clock{DoorTimeScale()};
  SystemClock sysopClock;
  EnvironmentLineFactory lines;
  SystemPrograms programs;
  SystemConsoles consoles{sysopClock};
  SystemSyslog systemLog;
  SystemSignals signals;
  Platform platform{clock, lines, programs, consoles, systemLog, signals};
};

}  // namespace quorlin
