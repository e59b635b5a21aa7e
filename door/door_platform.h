#pragma once
// What the door is given at start-up: the services of the machine it runs on.
#include <string>
#include <vector>

#include "platform/console/sysop_console.h"
#include "platform/logging/system_log.h"
#include "platform/programs/programs.h"
#include "platform/time/clock.h"
#include "platform/time/signals.h"

namespace quorlin {

class LineFactory;

struct Platform {
  Clock& clock;
  LineFactory& lines;
  Programs& programs;
  // Whether the caller's line is standard input and output: not yet known for the
  // start-up failures that come before the drop file says.
  enum class CallerOnStdio { kNo, kYes, kNotYetKnown };
  // Chooses the sysop console once, as soon as the door knows who is on standard
  // input and output (or fails before it knows); the headless console when there is
  // no sysop terminal.
  struct ConsoleChooser {
    virtual ~ConsoleChooser() = default;
    virtual SysopConsole& Choose(CallerOnStdio callerOnStdio) = 0;
    // A start-up failure or a warning for the sysop, for standard error: written
    // there unless it may be the caller's line or is the terminal that shows it.
    virtual void Report(const std::vector<std::string>& lines) = 0;
    // Why the node shows no local screen on the terminal on standard input (another
    // node draws there); "" when it shows one there, or there is no such terminal.
    virtual std::string NoLocalScreenReason() const = 0;
  };
  ConsoleChooser& consoles;
  SystemLog& systemLog;
  Signals& signals;
};

}  // namespace quorlin
