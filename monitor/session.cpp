#include "monitor/session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/time/clock.h"
#include "platform/console/curses_console.h"
#include "platform/monitoring/node_socket.h"
#include "platform/time/signals.h"

namespace quorlin {
namespace {

constexpr int kFirstAnswerMs = 1000;  // then the sysop is told the monitor still waits
constexpr int64_t kNoticeMs = 4000;
constexpr int64_t kLongWaitMs = 3600 * 1000;
constexpr uint8_t kNoticeAttribute = 0x70;  // black on grey, over the bottom status row

class ConnectionCloser {
 public:
  explicit ConnectionCloser(int connection) : connection_(connection) {}
  ~ConnectionCloser() { close(connection_); }
  ConnectionCloser(const ConnectionCloser&) = delete;
  ConnectionCloser& operator=(const ConnectionCloser&) = delete;

 private:
  int connection_;
};

std::string NodeName(const RunningNode& node) {
  std::string name = "node " + std::to_string(node.pid);
  if (!node.report.directory.empty()) name += " (" + node.report.directory + ")";
  return name;
}

// The first answer to an attach, however long the door takes to give it (it may be
// running a program); "" when the door went or a signal ended the wait.
std::string FirstAnswer(int connection, const RunningNode& node) {
  bool closed = false;
  std::string answer = ReceiveMessage(connection, kFirstAnswerMs, &closed);
  if (!answer.empty() || closed) return answer;
  std::fprintf(stderr, "quorlin-monitor: waiting for %s to answer (Ctrl-C gives up)...\n", NodeName(node).c_str());
  while (answer.empty() && !closed && !SignalPending()) answer = ReceiveMessage(connection, kLongWaitMs, &closed);
  return answer;
}

// The node's screen as the sysop sees it: the copy received, and a notice over the
// bottom row it can see while one stands (a terminal too small is one, for as long
// as it lasts).
class View {
 public:
  LocalScreen received;

  void Notify(const std::string& text, int64_t nowMs) {
    notice_ = ShowableText(text);
    noticeUntilMs_ = nowMs + kNoticeMs;
  }
  void ClearNotice() { notice_.clear(); }
  // The rows the terminal shows; fewer than the screen's make a standing notice.
  void SetVisibleRows(int rows) { visibleRows_ = std::clamp(rows, 1, LocalScreen::kRows); }
  int64_t MsUntilChange(int64_t nowMs) const {
    return notice_.empty() ? kLongWaitMs : std::max<int64_t>(0, noticeUntilMs_ - nowMs);
  }
  const LocalScreen& Compose(int64_t nowMs) {
    if (!notice_.empty() && nowMs >= noticeUntilMs_) notice_.clear();
    std::string shownNotice = notice_;
    if (shownNotice.empty() && visibleRows_ < LocalScreen::kRows) shownNotice = kTooSmall;
    for (int row = 1; row <= LocalScreen::kRows; ++row) {
      for (int column = 1; column <= LocalScreen::kColumns; ++column) {
        Cell cell = received.At(row, column);
        if (!shownNotice.empty() && row == visibleRows_) {
          const size_t at = size_t(column - 2);  // one blank before the text
          cell = {uint8_t(column >= 2 && at < shownNotice.size() ? shownNotice[at] : ' '), kNoticeAttribute};
        }
        shown_.SetCell(row, column, cell);
      }
    }
    shown_.DirectCursor(received.CursorRow(), received.CursorColumn(), received.CursorVisible());
    return shown_;
  }

 private:
  static constexpr char kTooSmall[] = "This terminal is smaller than 80 x 25: part of the node's screen is hidden.";
  LocalScreen shown_;
  std::string notice_;
  int64_t noticeUntilMs_ = 0;
  int visibleRows_ = LocalScreen::kRows;
};

enum class Step { kGoOn, kDetach, kDoorEnded };

// Everything the door sent; kDoorEnded once it has closed the socket.
Step TakeDoorMessages(int connection, View& view, int64_t nowMs) {
  for (;;) {
    char message[kMaxMonitorMessage];
    const ssize_t size = recv(connection, message, sizeof message, MSG_DONTWAIT);
    if (size < 0 && (errno == EAGAIN || errno == EINTR)) return Step::kGoOn;
    if (size <= 0) return Step::kDoorEnded;
    const std::string_view received(message, size_t(size));
    if (MessageKind(received) == MonitorMessage::kScreen) {
      ApplyScreenMessage(received, view.received);
    } else if (MessageKind(received) == MonitorMessage::kNotice) {
      view.Notify(std::string(MessageBody(received)), nowMs);
    }
  }
}

Step SendSysopKeys(CursesConsole& console, int connection, View& view, int64_t nowMs) {
  while (std::optional<std::string> key = console.ReadKey()) {
    if (*key == std::string(1, kDetachKey)) return Step::kDetach;
    view.ClearNotice();  // read once the sysop goes on
    const std::string message = EncodeKey(*key);
    if (send(connection, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(message.size())) {
      continue;
    }
    if (errno != EAGAIN && errno != ENOBUFS) return Step::kDoorEnded;
    view.Notify("The door is busy and takes no keys: that key was not sent.", nowMs);
  }
  view.SetVisibleRows(console.HoldsWholeScreen() ? LocalScreen::kRows : console.VisibleRows());
  return Step::kGoOn;
}

SessionOutcome Watch(CursesConsole& console, int connection, View& view, const RunningNode& node) {
  SystemClock clock;
  view.Notify("Watching " + NodeName(node) + ". Ctrl-] detaches.", clock.MonotonicMs());
  for (;;) {
    const int64_t nowMs = clock.MonotonicMs();
    Step step = SignalPending() ? Step::kDetach : SendSysopKeys(console, connection, view, nowMs);
    if (step == Step::kGoOn) step = TakeDoorMessages(connection, view, nowMs);
    if (step != Step::kGoOn) {
      view.ClearNotice();
      console.Finish(view.Compose(nowMs));
      if (step == Step::kDetach) return {SessionEnd::kDetached, "Detached from " + NodeName(node) + "; the door goes on."};
      return {SessionEnd::kDoorEnded, "The door on " + NodeName(node) + " has ended."};
    }
    console.Show(view.Compose(nowMs));
    const int descriptors[] = {console.WaitDescriptor(), connection};
    clock.WaitForInput(descriptors, -1, view.MsUntilChange(clock.MonotonicMs()));
  }
}

}  // namespace

SessionOutcome WatchNode(const RunningNode& node, const std::string& who) {
  std::string reason;
  const int connection = ConnectToNode(node, reason);
  if (connection < 0) return {SessionEnd::kUnreachable, "cannot reach " + NodeName(node) + ": " + reason};
  ConnectionCloser closer(connection);
  const std::string attach = EncodeMessage(MonitorMessage::kAttach, who);
  if (send(connection, attach.data(), attach.size(), MSG_NOSIGNAL) != ssize_t(attach.size())) {
    return {SessionEnd::kUnreachable, "cannot reach " + NodeName(node)};
  }
  const std::string answer = FirstAnswer(connection, node);
  const std::string body(MessageBody(answer));
  switch (MessageKind(answer).value_or(MonitorMessage::kReport)) {
    case MonitorMessage::kBusy:
      return {SessionEnd::kHeld, NodeName(node) + " is already watched by " + ShowableText(body) + "."};
    case MonitorMessage::kRefused: return {SessionEnd::kRefused, NodeName(node) + " refused: " + ShowableText(body)};
    case MonitorMessage::kScreen: break;
    default: return {SessionEnd::kDoorEnded, "The door on " + NodeName(node) + " has ended."};
  }
  std::unique_ptr<CursesConsole> console = StartCursesConsole();
  if (!console) return {SessionEnd::kNoTerminal, "watching a node needs a terminal on standard input and output"};
  View view;
  ApplyScreenMessage(answer, view.received);
  return Watch(*console, connection, view, node);
}

}  // namespace quorlin
