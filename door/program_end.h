#pragma once
// How the program ends: its exit statuses, and the exception that carries one to main.

namespace quorlin {

// Exit statuses of the program.
enum ExitStatus : int {
  kExitNormal = 0,
  kExitControlFileUnreadable = 1,
  kExitNoControlFileName = 2,
  kExitControlFileMissing = 3,
  kExitNoDropFilePath = 4,
  kExitNoBoardName = 5,
  kExitDropFileMissing = 6,
  kExitDropFileShort = 7,
  kExitLineUnusable = 8,
  // The drop file is of another kind than its name says, or names a port or a comm
  // type the door cannot use.
  kExitDropFileUnusable = 9,
  // The line's setting names a file that is no device: refused as a command line
  // that cannot be followed is (sysexits.h's EX_USAGE), before anything is opened.
  kExitNotALine = 64,
  kExitInternalFailure = 70,
};

// Thrown by CloseDoor and by start-up failures; only main catches it, so that the
// stack unwinds and every destructor runs.
struct ProgramEnd {
  int exitStatus;
};

}  // namespace quorlin
