#pragma once
// Attached to one node: its local screen live on the sysop's terminal, and the
// sysop's keys sent to it as its own keyboard's. Ctrl-] detaches; the door goes on.
#include <string>

#include "monitor/node_list.h"

namespace quorlin {

class Clock;

constexpr char kDetachKey = '\x1d';  // Ctrl-], as telnet's escape

enum class SessionEnd { kDetached, kDoorEnded, kHeld, kRefused, kUnreachable, kNoTerminal };

struct SessionOutcome {
  SessionEnd end;
  std::string text;  // what the monitor says afterwards
};

// who names the sysop to the door (shown to a second monitor).
SessionOutcome WatchNode(Clock& clock, const RunningNode& node, const std::string& who);

}  // namespace quorlin
