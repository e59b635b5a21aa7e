#pragma once
// The sysop console in a module of its own, loaded only when there is a terminal to
// draw on, so that a headless node never maps ncursesw or its terminal database.
#include <cstddef>

#include "platform/console/sysop_console.h"

namespace quorlin {

class Clock;

// What the module takes from the program: signals are handled once, in the program.
struct CursesModuleHooks {
  void (*wakeOnWindowChange)();
  bool (*takeWindowChange)();
};

// The module's file, and its one entry: the console it started on the program's
// clock, for the caller to delete, or nullptr when standard input and output are not
// a terminal curses can drive (then why, when there is a terminal, in reason: a text
// of at most reasonSize bytes with its NUL).
inline constexpr const char* kCursesModuleFile = "quorlin-curses.so";
inline constexpr const char* kCursesModuleEntry = "QuorlinStartCursesConsole";
using CursesModuleEntry = SysopConsole* (*)(const CursesModuleHooks* hooks, Clock* clock, char* reason,
                                            size_t reasonSize);

}  // namespace quorlin
