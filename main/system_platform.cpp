#include "main/system_platform.h"

#include <unistd.h>

#include "main/curses_loader.h"
#include "platform/console/paired_console.h"
#include "platform/console/plain_ansi_console.h"
#include "platform/logging/system_log.h"
#include "platform/monitoring/monitored_console.h"

namespace quorlin {

SystemConsoles::SystemConsoles(Clock& clock) : clock_(clock) {}
SystemConsoles::~SystemConsoles() = default;

SysopConsole& SystemConsoles::Choose(Platform::CallerOnStdio callerOnStdio) {
  callerOnStdio_ = callerOnStdio;
  if (callerOnStdio == Platform::CallerOnStdio::kNotYetKnown) {
    if (withoutLocalScreen_) return headless_;
    plain_ = std::make_unique<PlainAnsiConsole>();
    return *plain_;
  }
  if (callerOnStdio == Platform::CallerOnStdio::kNo && !withoutLocalScreen_) StartTerminal();
  monitored_ = std::make_unique<MonitoredConsole>(clock_, [this](const std::string& warning) { Report({warning}); });
  if (!curses_) return *monitored_;
  paired_ = std::make_unique<PairedConsole>(*curses_, *monitored_);
  return *paired_;
}

void SystemConsoles::StartTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  claim_ = ClaimTerminal(STDIN_FILENO);
  if (claim_.outcome == TerminalClaim::Outcome::kHeldByAnotherNode) {
    noLocalScreenReason_ = claim_.terminal + " is shown by another node";
    return;
  }
  LoadedConsole loaded = LoadCursesConsole(clock_);
  if (!loaded.problem.empty()) Report({"quorlin: " + loaded.problem});
  curses_ = std::move(loaded.console);
  if (!curses_) claim_ = {};  // nothing drawn there: another node may
}

void SystemConsoles::Report(const std::vector<std::string>& lines) {
  // Nothing reaches the caller from here: standard error that is the caller's pty or
  // socket too (or may be, before the drop file says) is left alone, and so is the
  // sysop's terminal while a console shows the screen on it, this node's or another's. A pipe or a file, often
  // standard output's too (a board's log), gets the report.
  const bool callerMayBeThere = callerOnStdio_ != Platform::CallerOnStdio::kNo;
  const bool screenShown = curses_ || (plain_ && plain_->Present()) || !noLocalScreenReason_.empty();
  if ((callerMayBeThere || screenShown) && StandardErrorIsStdioTerminalOrSocket()) return;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace quorlin
