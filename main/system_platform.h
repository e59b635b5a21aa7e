#pragma once
// The real services of the machine, wired for the door.
#include <memory>

#include "door/door.h"
#include "platform/line/line.h"

namespace quorlin {

class MonitoredConsole;
class PlainAnsiConsole;

// The sysop terminal is standard input and output when they are a terminal and not
// the caller's line; otherwise the node runs headless, its screen offered to
// quorlin-monitor. A start-up failure before the drop file says who is there is
// shown without taking the terminal over.
class SystemConsoles : public Platform::ConsoleChooser {
 public:
  explicit SystemConsoles(Clock& clock);
  ~SystemConsoles() override;
  SysopConsole& Choose(Platform::CallerOnStdio callerOnStdio) override;
  void Report(const std::vector<std::string>& lines) override;

 private:
  Clock& clock_;
  std::unique_ptr<SysopConsole> curses_;  // from the curses module, when a terminal is there
  std::unique_ptr<MonitoredConsole> monitored_;
  std::unique_ptr<PlainAnsiConsole> plain_;
  Platform::CallerOnStdio callerOnStdio_ = Platform::CallerOnStdio::kNotYetKnown;
};

struct SystemPlatform {
  SystemClock clock;
  EnvironmentLineFactory lines;
  SystemPrograms programs;
  SystemConsoles consoles{clock};
  SystemSyslog systemLog;
  SystemSignals signals;
  Platform platform{clock, lines, programs, consoles, systemLog, signals};
};

}  // namespace quorlin
