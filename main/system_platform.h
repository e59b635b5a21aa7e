#pragma once
// The real services of the machine, wired for the door.
#include <memory>

#include "door/door.h"
#include "platform/line/line.h"

namespace quorlin {

class MonitoredConsole;

// The sysop terminal is standard input and output when they are a terminal and not
// the caller's line; otherwise the node runs headless, its screen offered to
// quorlin-monitor.
class SystemConsoles : public Platform::ConsoleChooser {
 public:
  SystemConsoles();
  ~SystemConsoles() override;
  SysopConsole& Choose(bool stdioIsCallerLine) override;
  void ReportHeadless(const std::vector<std::string>& lines) override;

 private:
  std::unique_ptr<SysopConsole> curses_;  // from the curses module, when a terminal is there
  std::unique_ptr<MonitoredConsole> monitored_;
  bool stdioIsCallerLine_ = false;
};

struct SystemPlatform {
  SystemClock clock;
  EnvironmentLineFactory lines;
  SystemPrograms programs;
  SystemConsoles consoles;
  SystemSyslog systemLog;
  SystemSignals signals;
  Platform platform{clock, lines, programs, consoles, systemLog, signals};
};

}  // namespace quorlin
