#pragma once
// Attached to one node: its local screen live on the sysop's terminal, and the
// sysop's keys sent to it as its own keyboard's. Ctrl-] detaches; the door goes on.
#include <functional>
#include <string>
#include <string_view>

#include "monitor/node_list.h"

namespace quorlin {

class Clock;
class LocalScreen;

constexpr char kDetachKey = '\x1d';  // Ctrl-], as telnet's escape

enum class SessionEnd { kDetached, kDoorEnded, kHeld, kRefused, kUnreachable, kNoTerminal };

struct SessionOutcome {
  SessionEnd end;
  std::string text;  // what the monitor says afterwards
};

// What the door has sent, at most kMostDoorMessagesPerTurn messages at a time, so
// that a door that sends without end still leaves the sysop's keys their turn:
// screens applied to received, notices handed to notify. False once the door has
// closed its end.
constexpr int kMostDoorMessagesPerTurn = 64;
bool TakeDoorMessages(int connection, LocalScreen& received, const std::function<void(std::string_view)>& notify);

// who names the sysop to the door (shown to a second monitor).
SessionOutcome WatchNode(Clock& clock, const RunningNode& node, const std::string& who);

}  // namespace quorlin
