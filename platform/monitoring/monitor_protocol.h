#pragma once
// What a door and quorlin-monitor say on a node socket: one message per packet,
// its first byte the kind. The monitor opens with a query or an attach; once
// attached, the door sends the screen as it changes and the monitor sends keys.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen/local_screen.h"
#include "platform/console/sysop_console.h"

namespace quorlin {

enum class MonitorMessage : char {
  kQuery = '?',    // monitor: what call is on this node?
  kAttach = 'A',   // monitor: show me the screen (who the monitor is follows)
  kKey = 'K',      // monitor: one sysop key, as a key text
  kReport = 'D',   // door: the call and who watches it
  kScreen = 'S',   // door: the cursor and the rows that changed
  kBusy = 'B',     // door: another monitor holds the node (who follows)
  kNotice = 'N',   // door: a line for the sysop at the monitor
  kRefused = 'R',  // door: the peer is not the door's user
};

constexpr size_t kMaxMonitorMessage = 8192;
constexpr size_t kMaxMonitorText = 120;   // names, holders and notices are cut to this
constexpr size_t kMaxMonitorPath = 1024;  // and door directories to this

struct NodeReport {
  NodeSummary summary;
  std::string directory;  // the door directory
  std::string holder;     // the monitor attached; "" when none
};

// A text from the far side made fit to show: printable ASCII, cut to maximum.
std::string ShowableText(std::string_view text, size_t maximum = kMaxMonitorText);
// The same for a CP437 name from the board's files (the caller's, the board's): its
// letters, box and block characters (128 to 255) are kept too, for the monitor to
// show as their glyphs. Control characters still never pass.
std::string ShowableCp437Text(std::string_view text, size_t maximum = kMaxMonitorText);

std::string EncodeMessage(MonitorMessage kind, std::string_view body = {});
// The kind of a message and its body; nullopt when the message is empty.
std::optional<MonitorMessage> MessageKind(std::string_view message);
std::string_view MessageBody(std::string_view message);

std::string EncodeReport(const NodeReport& report);
bool DecodeReport(std::string_view message, NodeReport& report);

// A key text (SysopConsole) as one message, and back; nullopt for anything not a key.
std::string EncodeKey(std::string_view key);
std::optional<std::string> DecodeKey(std::string_view message);

// The screen as the monitor last received it, kept by the door to send only what
// changed.
struct SentScreen {
  std::array<std::array<Cell, LocalScreen::kColumns>, LocalScreen::kRows> cells{};
  int cursorRow = 0, cursorColumn = 0;
  bool cursorVisible = false;
  bool valid = false;  // false: the next message carries every row
};

// The cursor and every row that differs from sent, which is brought up to date;
// "" when nothing differs.
std::string EncodeScreenChanges(const LocalScreen& screen, SentScreen& sent);
// Applies a screen message to a copy of the screen; false when it is malformed (the
// copy may then hold part of it).
bool ApplyScreenMessage(std::string_view message, LocalScreen& copy);

}  // namespace quorlin
