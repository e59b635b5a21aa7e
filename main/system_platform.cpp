#include "main/system_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include "main/curses_loader.h"
#include "platform/console/plain_ansi_console.h"
#include "platform/monitoring/monitored_console.h"
#include "platform/posix/system_error.h"

namespace quorlin {
namespace {

bool IsSocket(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

SystemConsoles::SystemConsoles(Clock& clock) : clock_(clock) {}
SystemConsoles::~SystemConsoles() = default;

SysopConsole& SystemConsoles::Choose(Platform::CallerOnStdio callerOnStdio) {
  callerOnStdio_ = callerOnStdio;
  if (callerOnStdio == Platform::CallerOnStdio::kNotYetKnown) {
    plain_ = std::make_unique<PlainAnsiConsole>();
    return *plain_;
  }
  if (callerOnStdio == Platform::CallerOnStdio::kNo) {
    LoadedConsole loaded = LoadCursesConsole(clock_);
    if (!loaded.problem.empty()) Report({"quorlin: " + loaded.problem});
    curses_ = std::move(loaded.console);
  }
  if (curses_) return *curses_;
  monitored_ = std::make_unique<MonitoredConsole>(
      clock_, ChooseNodeSocketPlace(), [this](const std::string& warning) { Report({warning}); });
  return *monitored_;
}

void SystemConsoles::Report(const std::vector<std::string>& lines) {
  // Nothing reaches the caller from here: standard error that is the caller's pty or
  // socket too (or may be, before the drop file says) is left alone, and so is the
  // sysop's terminal while a console shows the screen on it. A pipe or a file, often
  // standard output's too (a board's log), gets the report.
  const bool sharesStdio = SameFile(STDERR_FILENO, STDIN_FILENO) || SameFile(STDERR_FILENO, STDOUT_FILENO);
  const bool callerMayBeThere = callerOnStdio_ != Platform::CallerOnStdio::kNo;
  const bool screenShown = curses_ || (plain_ && plain_->Present());
  if (sharesStdio && (callerMayBeThere || screenShown) && (isatty(STDERR_FILENO) || IsSocket(STDERR_FILENO))) {
    return;
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace quorlin
