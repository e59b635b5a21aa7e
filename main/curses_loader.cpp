/*
 * Loads the curses console at run time, and only when standard input and output are both
 * terminals. OpenModule finds and opens the module file; LoadCursesConsole then looks up its entry
 * function and calls it with the clock and the window-change hooks. Without a terminal both result
 * fields stay empty, while a failure to load leaves its reason in problem.
 */
#include "main/curses_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include "platform/console/curses_module.h"
#include "platform/posix/helper_places.h"
#include "platform/time/signals.h"

namespace quorlin {
namespace {

// The module stays loaded to the end: the console it made lives that long.
void* OpenModule(std::string& problem) {
  const std::array<std::string, 2> places = HelperPlaces();
  for (const std::string& place : places) {
    const std::string path = place + kCursesModuleFile;
    if (access(path.c_str(), F_OK) != 0) continue;
    // RTLD_NOW makes an unresolved function fail here, with a reason to report, not at its first
    // call. A file that exists but does not load ends the search, so that reason is not lost.
    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    problem = dlerror();
    return nullptr;
  }
  // Places end in a separator, as the path above is joined without one; the message drops it.
  const std::string& installed = places.back();
  problem = std::string("the sysop console ") + kCursesModuleFile + " is not in " +
            installed.substr(0, installed.size() - 1);
  return nullptr;
}

}  // namespace

LoadedConsole LoadCursesConsole(Clock& clock) {
  LoadedConsole loaded;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return loaded;
  void* module = OpenModule(loaded.problem);
  if (module == nullptr) return loaded;
  const auto start = reinterpret_cast<CursesModuleEntry>(dlsym(module, kCursesModuleEntry));
  if (start == nullptr) {
    loaded.problem = dlerror();
    return loaded;
  }
  // Static, so the hooks outlive this call along with the console that was given their address.
  static const CursesModuleHooks hooks{WakeOnWindowChange, TakeWindowChange};
  // Zeroed, so problem ends up empty if the module writes no reason.
  char reason[512] = {};
  loaded.console.reset(start(&hooks, &clock, reason, sizeof reason));
  loaded.problem = reason;
  return loaded;
}

}  // namespace quorlin
