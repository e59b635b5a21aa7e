#pragma once
// A node's claim to the terminal it draws its local screen on. Nodes that a board
// starts from one terminal all inherit it; the first to claim it draws there, and
// the others leave it alone. The claim is a lock on a file of the node's own open
// on the terminal (the inherited one is shared by every node), so it goes when the
// node does, however it ends.
#include <string>

#include "platform/posix/unique_fd.h"

namespace quorlin {

struct TerminalClaim {
  enum class Outcome {
    kClaimed,             // this node draws there
    kHeldByAnotherNode,   // a running node draws there already
    kCannotTell,          // the terminal could not be opened again to lock it
  };
  Outcome outcome = Outcome::kCannotTell;
  std::string terminal;  // its name ("/dev/pts/6"), for the sysop
  UniqueFd held;         // holds the lock while the claim stands
};

// Claims the terminal on descriptor, which must be a terminal.
TerminalClaim ClaimTerminal(int descriptor);

}  // namespace quorlin
