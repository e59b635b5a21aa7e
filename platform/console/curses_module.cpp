// The entry of the curses console module. The console's window-change calls go to
// the program's own signal handling, through the hooks it hands over.
#include "platform/console/curses_module.h"

#include <cstdio>
#include <string>

#include "platform/console/curses_console.h"
#include "platform/time/signals.h"

namespace quorlin {
namespace {

CursesModuleHooks programHooks{};

}  // namespace

void WakeOnWindowChange() { programHooks.wakeOnWindowChange(); }
bool TakeWindowChange() { return programHooks.takeWindowChange(); }

}  // namespace quorlin

extern "C" __attribute__((visibility("default"))) quorlin::SysopConsole* QuorlinStartCursesConsole(
    const quorlin::CursesModuleHooks* hooks, quorlin::Clock* clock, char* reason, size_t reasonSize) {
  quorlin::programHooks = *hooks;
  std::string why;
  quorlin::SysopConsole* console = quorlin::StartCursesConsole(*clock, why).release();
  if (reasonSize > 0) std::snprintf(reason, reasonSize, "%s", why.c_str());
  return console;
}
