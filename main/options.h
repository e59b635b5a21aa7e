#pragma once
// The door's command line. Boards start it without arguments in the door's
// directory; the options serve boards that write other drop files, number their
// nodes or hand over the caller's line in other ways.
#include <optional>
#include <string>

#include "door/door.h"
#include "platform/line/line_address.h"

namespace quorlin {

// The exit status of a command line the door cannot follow (as sysexits.h has it).
constexpr int kExitUsage = 64;

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  std::string refusal;        // kRefuse: what is wrong, for the sysop
  std::string doorDirectory;  // -D
  std::optional<LineAddress> line;
  std::string lineText;       // -l as written, for messages
  StartupOptions startup;     // -d, -n, -r, --charset
  bool headless = false;      // --headless: no local screen, whatever standard input is
};

CommandLine ParseCommandLine(int argc, char** argv);
// The --help text.
std::string UsageText();

}  // namespace quorlin
