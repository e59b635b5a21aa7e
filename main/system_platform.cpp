#include "main/system_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include "main/curses_loader.h"
#include "platform/monitoring/monitored_console.h"
#include "platform/posix/system_error.h"

namespace quorlin {
SystemConsoles::SystemConsoles() = default;
SystemConsoles::~SystemConsoles() = default;

SysopConsole& SystemConsoles::Choose(bool stdioIsCallerLine) {
  stdioIsCallerLine_ = stdioIsCallerLine;
  if (!stdioIsCallerLine) {
    LoadedConsole loaded = LoadCursesConsole();
    if (!loaded.problem.empty()) ReportHeadless({"quorlin: " + loaded.problem});
    curses_ = std::move(loaded.console);
  }
  if (curses_) return *curses_;
  monitored_ = std::make_unique<MonitoredConsole>(
      ChooseNodeSocketPlace(), [this](const std::string& warning) { ReportHeadless({warning}); });
  return *monitored_;
}

void SystemConsoles::ReportHeadless(const std::vector<std::string>& lines) {
  // Standard error may be the caller's line too; nothing reaches the caller from here.
  if (SameFile(2, 0) || SameFile(2, 1)) {
    if (stdioIsCallerLine_ || !isatty(2)) return;
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  [[maybe_unused]] ssize_t ignored = write(2, text.data(), text.size());
}

}  // namespace quorlin
