/*
 * Runs one watching session: attaches to a door, shows the screens it sends and passes the sysop's
 * keys back. WatchNode connects, sends the attach message and lets the first answer decide; a
 * screen means the door accepted. Watch then repeats turns of sending keys, taking door messages,
 * drawing and waiting, until a detach, a signal or the door's end. The LocalScreen made in
 * WatchNode is shared by those steps: TakeDoorMessages changes it and the console draws it.
 */
#include "monitor/session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/console/curses_console.h"
#include "platform/monitoring/node_socket.h"
#include "platform/monitoring/packets.h"
#include "platform/time/clock.h"
#include "platform/time/signals.h"

namespace quorlin {
namespace {

constexpr int kFirstAnswerMs = 1000;  // then the sysop is told the monitor still waits
// Its length matters little, because FirstAnswer starts the wait again when it runs out.
constexpr int64_t kLongWaitMs = 3600 * 1000;

// The first answer to an attach, however long the door takes to give it (it may be
// running a program); "" when the door went or a signal ended the wait.
std::string FirstAnswer(Clock& clock, int connection, const RunningNode& node) {
  std::string answer;
  Received received = AwaitPacket(clock, connection, kFirstAnswerMs, answer);
  // Both a message and a closed connection end the wait here; silence alone leads to the notice
  // and the long wait.
  if (received != Received::kNothing) return answer;
  std::fprintf(stderr, "quorlin-monitor: waiting for %s to answer (Ctrl-C gives up)...\n", NodeName(node).c_str());
  while (received == Received::kNothing && !SignalPending()) {
    received = AwaitPacket(clock, connection, kLongWaitMs, answer);
  }
  return answer;
}

// How one turn of Watch ends; the two values after kGoOn finish the session.
enum class Step { kGoOn, kDetach, kDoorEnded };

Step SendSysopKeys(CursesConsole& console, int connection) {
  while (std::optional<std::string> key = console.ReadKey()) {
    // The detach key is handled here and not sent, so the door does not see it.
    if (*key == std::string(1, kDetachKey)) return Step::kDetach;
    const std::string message = EncodeKey(*key);
    // MSG_DONTWAIT keeps a busy door from freezing the monitor, and MSG_NOSIGNAL turns a closed
    // connection into an error where SIGPIPE would end the program.
    if (send(connection, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(message.size())) {
      continue;
    }
    // These two errors mean there is no room for the message now. The key is dropped with a notice
    // and the loop goes on to the next one; other errors count as the door's end.
    if (errno != EAGAIN && errno != ENOBUFS) return Step::kDoorEnded;
    console.Notify("The door is busy and takes no keys: that key was not sent.");
  }
  return Step::kGoOn;
}

SessionOutcome Watch(Clock& clock, CursesConsole& console, int connection, LocalScreen& received,
                     const RunningNode& node) {
  console.Notify(ShowableText("Watching " + NodeName(node) + ". Ctrl-] detaches."));
  for (;;) {
    // A pending signal is looked at before the keys, so it detaches even while the sysop is
    // typing.
    Step step = SignalPending() ? Step::kDetach : SendSysopKeys(console, connection);
    if (step == Step::kGoOn) {
      const auto notify = [&console](std::string_view notice) { console.Notify(ShowableText(notice)); };
      if (!TakeDoorMessages(connection, received, notify)) step = Step::kDoorEnded;
    }
    if (step != Step::kGoOn) {
      console.ClearNotice();
      console.Finish(received);
      if (step == Step::kDetach) return {SessionEnd::kDetached, "Detached from " + NodeName(node) + "; the door goes on."};
      return {SessionEnd::kDoorEnded, "The door on " + NodeName(node) + " has ended."};
    }
    console.Show(received);
    const int descriptors[] = {console.WaitDescriptor(), connection};
    // Wakes for a key or a door message, and is given the time left on the notice so that the wait
    // does not outlast it.
    clock.WaitForInput(descriptors, -1, -1, console.NoticeMsLeft());
  }
}

}  // namespace

bool TakeDoorMessages(int connection, LocalScreen& received, const std::function<void(std::string_view)>& notify) {
  // The limit per turn lets Watch get back to the keys and the drawing when a door sends without
  // pause. Messages of other kinds are passed over.
  const Received end = TakeWaitingPackets(connection, kMostDoorMessagesPerTurn, [&](const std::string& message) {
    if (MessageKind(message) == MonitorMessage::kScreen) {
      ApplyScreenMessage(message, received);
    } else if (MessageKind(message) == MonitorMessage::kNotice) {
      notify(MessageBody(message));
    }
  });
  return end != Received::kClosed;
}

SessionOutcome WatchNode(Clock& clock, const RunningNode& node, const std::string& who) {
  std::string reason;
  const UniqueFd connection = ConnectToNode(node, reason);
  if (!connection) return {SessionEnd::kUnreachable, "cannot reach " + NodeName(node) + ": " + reason};
  const std::string attach = EncodeMessage(MonitorMessage::kAttach, who);
  if (send(connection.Get(), attach.data(), attach.size(), MSG_NOSIGNAL) != ssize_t(attach.size())) {
    return {SessionEnd::kUnreachable, "cannot reach " + NodeName(node)};
  }
  const std::string answer = FirstAnswer(clock, connection.Get(), node);
  const std::string body(MessageBody(answer));
  // An answer without a readable kind, such as the empty one from a closed connection, is treated
  // as kReport, which has no case of its own and so reaches the default.
  switch (MessageKind(answer).value_or(MonitorMessage::kReport)) {
    case MonitorMessage::kBusy:
      return {SessionEnd::kHeld, NodeName(node) + " is already watched by " + ShowableText(body) + "."};
    case MonitorMessage::kRefused: return {SessionEnd::kRefused, NodeName(node) + " refused: " + ShowableText(body)};
    case MonitorMessage::kScreen: break;
    default: return {SessionEnd::kDoorEnded, "The door on " + NodeName(node) + " has ended."};
  }
  // Curses takes the terminal after the door has accepted, so the waiting notice and the refusals
  // above appear as ordinary lines.
  std::unique_ptr<CursesConsole> console = StartCursesConsole(clock, reason);
  if (!console) return {SessionEnd::kNoTerminal, "watching a node needs a terminal on standard input and output"};
  LocalScreen received;
  // The answer that accepted the attach is itself the first screen; without this step its contents
  // would be lost.
  ApplyScreenMessage(answer, received);
  return Watch(clock, *console, connection.Get(), received, node);
}

}  // namespace quorlin
