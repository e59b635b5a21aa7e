/*
 * Turns node reports, sysop keys and screen contents into single messages, and checks and unpacks
 * them at the other end. The encoders build a body and put the kind byte before it; the decoders
 * compare that byte first, then refuse a body whose size, digits or ranges are wrong. Texts in a
 * report are filtered both when it is encoded and when it is decoded. Screen messages depend on a
 * SentScreen kept between calls, which is updated as the message is built, before anything is
 * sent: a sender whose packet did not go out must clear its valid flag, or the lost rows stay
 * lost.
 */
#include "platform/monitoring/monitor_protocol.h"

#include <algorithm>
#include <vector>

namespace quorlin {
namespace {

constexpr size_t kRowBytes = 1 + 2 * LocalScreen::kColumns;  // row number, then character and attribute
constexpr size_t kCursorBytes = 3;                          // row, column, visible
constexpr char kFieldEnd = '\0';
constexpr int kMaxBoardNode = 32767;

bool AllDigits(std::string_view text, size_t maximumDigits) {
  return !text.empty() && text.size() <= maximumDigits && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Empty fields are kept, since the report is read by position: "a", zero, zero, "b" gives "a", ""
// and "b", and an empty body gives one empty field.
std::vector<std::string_view> SplitFields(std::string_view body) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t end; (end = body.find(kFieldEnd, start)) != std::string_view::npos; start = end + 1) {
    fields.push_back(body.substr(start, end - start));
  }
  fields.push_back(body.substr(start));
  return fields;
}

// Printable ASCII, and bytes 128 to 255 where they are CP437; anything else becomes '?'.
std::string Showable(std::string_view text, size_t maximum, bool cp437) {
  std::string shown;
  for (const char c : text) {
    if (shown.size() == maximum) break;
    const auto code = static_cast<unsigned char>(c);
    // A zero byte becomes '?' too, so a filtered text can never contain kFieldEnd and shift the
    // fields of a report.
    shown += (code >= 32 && code < 127) || (cp437 && code >= 128) ? c : '?';
  }
  return shown;
}

}  // namespace

std::string ShowableText(std::string_view text, size_t maximum) { return Showable(text, maximum, false); }

std::string ShowableCp437Text(std::string_view text, size_t maximum) { return Showable(text, maximum, true); }

std::string EncodeMessage(MonitorMessage kind, std::string_view body) {
  std::string message(1, static_cast<char>(kind));
  message.append(body);
  return message;
}

// The byte is cast unchecked, so a kind the enum does not list comes back as it is; callers
// compare it with the kinds they expect.
std::optional<MonitorMessage> MessageKind(std::string_view message) {
  if (message.empty()) return std::nullopt;
  return static_cast<MonitorMessage>(message[0]);
}

// The empty case is needed because substr(1) of an empty view throws.
std::string_view MessageBody(std::string_view message) { return message.empty() ? message : message.substr(1); }

std::string EncodeReport(const NodeReport& report) {
  std::string body = ShowableCp437Text(report.summary.board);
  // The order here is the order DecodeReport indexes, with the board node last so that the first
  // five fields keep their places. The clamp keeps the node within what the decoder takes: -1 goes
  // out as 0, 40000 as 32767.
  for (const std::string& field : {ShowableCp437Text(report.summary.caller), std::to_string(report.summary.minutesLeft),
                                   ShowableText(report.directory, kMaxMonitorPath), ShowableText(report.holder),
                                   std::to_string(std::clamp(report.summary.boardNode, 0, kMaxBoardNode))}) {
    body += kFieldEnd + field;
  }
  return EncodeMessage(MonitorMessage::kReport, body);
}

// Every check comes before the first assignment, so a refused message leaves report as it was.
bool DecodeReport(std::string_view message, NodeReport& report) {
  if (MessageKind(message) != MonitorMessage::kReport) return false;
  const std::vector<std::string_view> fields = SplitFields(MessageBody(message));
  // Doors of the version before send no board node: five fields.
  if (fields.size() != 5 && fields.size() != 6) return false;
  const std::string_view minutes = fields[2];
  const bool negative = !minutes.empty() && minutes[0] == '-';
  const std::string_view digits = negative ? minutes.substr(1) : minutes;
  // Checking the digits first keeps std::stoi from throwing or overflowing. "-15" is checked as
  // "15" and negated later; a lone "-" leaves no digits and is refused.
  if (!AllDigits(digits, 6)) return false;
  const std::string_view boardNode = fields.size() == 6 ? fields[5] : "0";
  if (!AllDigits(boardNode, 5) || std::stoi(std::string(boardNode)) > kMaxBoardNode) return false;
  report.summary.board = ShowableCp437Text(fields[0]);
  report.summary.caller = ShowableCp437Text(fields[1]);
  report.summary.minutesLeft = std::stoi(std::string(digits)) * (negative ? -1 : 1);
  report.directory = ShowableText(fields[3], kMaxMonitorPath);
  report.holder = ShowableText(fields[4]);
  report.summary.boardNode = std::stoi(std::string(boardNode));
  return true;
}

std::string EncodeKey(std::string_view key) { return EncodeMessage(MonitorMessage::kKey, key); }

std::optional<std::string> DecodeKey(std::string_view message) {
  if (MessageKind(message) != MonitorMessage::kKey) return std::nullopt;
  const std::string_view key = MessageBody(message);
  // An ordinary key is one byte other than zero; an extended key is zero and then a second byte
  // that is not, as Alt-D is 0, 32.
  const bool ordinary = key.size() == 1 && key[0] != '\0';
  const bool extended = key.size() == 2 && key[0] == '\0' && key[1] != '\0';
  if (!ordinary && !extended) return std::nullopt;
  return std::string(key);
}

std::string EncodeScreenChanges(const LocalScreen& screen, SentScreen& sent) {
  std::string rows;
  for (int row = 1; row <= LocalScreen::kRows; ++row) {
    auto& sentRow = sent.cells[size_t(row - 1)];
    // With nothing valid to compare against, the row counts as different without a look at its
    // cells.
    bool differs = !sent.valid;
    for (int column = 1; column <= LocalScreen::kColumns && !differs; ++column) {
      differs = screen.At(row, column) != sentRow[size_t(column - 1)];
    }
    if (!differs) continue;
    rows += char(row);
    for (int column = 1; column <= LocalScreen::kColumns; ++column) {
      const Cell cell = screen.At(row, column);
      rows += char(cell.character);
      rows += char(cell.attribute);
      sentRow[size_t(column - 1)] = cell;
    }
  }
  const bool cursorMoved = !sent.valid || screen.CursorRow() != sent.cursorRow ||
                           screen.CursorColumn() != sent.cursorColumn || screen.CursorVisible() != sent.cursorVisible;
  sent.valid = true;
  // Every real message has at least its kind byte, so "" can safely mean that there is nothing to
  // send.
  if (rows.empty() && !cursorMoved) return "";
  sent.cursorRow = screen.CursorRow();
  sent.cursorColumn = screen.CursorColumn();
  sent.cursorVisible = screen.CursorVisible();
  std::string body;
  body += char(sent.cursorRow);
  body += char(sent.cursorColumn);
  body += char(sent.cursorVisible ? 1 : 0);
  return EncodeMessage(MonitorMessage::kScreen, body + rows);
}

bool ApplyScreenMessage(std::string_view message, LocalScreen& copy) {
  if (MessageKind(message) != MonitorMessage::kScreen) return false;
  const std::string_view body = MessageBody(message);
  // A body of just the cursor bytes is good: the cursor moved and no row changed. Beyond them only
  // whole rows are taken, so the cell reads below stay inside the body.
  if (body.size() < kCursorBytes || (body.size() - kCursorBytes) % kRowBytes != 0) return false;
  // Read as unsigned, because a plain char may be signed and turn a byte above 127 negative.
  const int cursorRow = uint8_t(body[0]), cursorColumn = uint8_t(body[1]);
  if (cursorRow < 1 || cursorRow > LocalScreen::kRows || cursorColumn < 1 || cursorColumn > LocalScreen::kColumns) {
    return false;
  }
  for (size_t at = kCursorBytes; at < body.size(); at += kRowBytes) {
    const int row = uint8_t(body[at]);
    if (row < 1 || row > LocalScreen::kRows) return false;
    for (int column = 1; column <= LocalScreen::kColumns; ++column) {
      const size_t cellAt = at + 1 + 2 * size_t(column - 1);
      copy.SetCell(row, column, Cell{uint8_t(body[cellAt]), uint8_t(body[cellAt + 1])});
    }
  }
  copy.DirectCursor(cursorRow, cursorColumn, body[2] != 0);
  return true;
}

}  // namespace quorlin
