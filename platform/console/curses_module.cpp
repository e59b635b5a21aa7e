// The entry of the curses console module. The console's window-change calls go to
// the program's own signal handling, through the hooks it hands over.
#include "platform/console/curses_module.h"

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
    const quorlin::CursesModuleHooks* hooks) {
  quorlin::programHooks = *hooks;
  return quorlin::StartCursesConsole().release();
}
