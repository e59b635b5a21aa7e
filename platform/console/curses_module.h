#pragma once
// The sysop console in a module of its own, loaded only when there is a terminal to
// draw on, so that a headless node never maps ncursesw or its terminal database.
#include "platform/console/sysop_console.h"

namespace quorlin {

// What the module takes from the program: signals are handled once, in the program.
struct CursesModuleHooks {
  void (*wakeOnWindowChange)();
  bool (*takeWindowChange)();
};

// The module's file, and its one entry: the console it started, for the caller to
// delete, or nullptr when standard input and output are not a terminal curses can drive.
inline constexpr const char* kCursesModuleFile = "quorlin-curses.so";
inline constexpr const char* kCursesModuleEntry = "QuorlinStartCursesConsole";
using CursesModuleEntry = SysopConsole* (*)(const CursesModuleHooks* hooks);

}  // namespace quorlin
