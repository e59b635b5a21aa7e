#pragma once
// Loads the curses console module, found beside the program (lib/quorlin in the build
// tree, ../lib/quorlin where it is installed), once there is a terminal to draw on.
#include <memory>
#include <string>

#include "platform/console/sysop_console.h"

namespace quorlin {

class Clock;

struct LoadedConsole {
  std::unique_ptr<SysopConsole> console;  // nullptr: no terminal, or the module failed
  std::string problem;                    // why a terminal got no console
};

LoadedConsole LoadCursesConsole(Clock& clock);

}  // namespace quorlin
