// The messages between a door and the monitor: screens sent row by row as they
// change, reports and keys, and what the far side may send that must not count.
#include "platform/monitoring/monitor_protocol.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

void ExpectSameScreen(const LocalScreen& shown, const LocalScreen& copy) {
  for (int row = 1; row <= LocalScreen::kRows; ++row) {
    for (int column = 1; column <= LocalScreen::kColumns; ++column) {
      ASSERT_EQ(shown.At(row, column), copy.At(row, column)) << "row " << row << ", column " << column;
    }
  }
  EXPECT_EQ(shown.CursorRow(), copy.CursorRow());
  EXPECT_EQ(shown.CursorColumn(), copy.CursorColumn());
  EXPECT_EQ(shown.CursorVisible(), copy.CursorVisible());
}

constexpr size_t kHeader = 4;      // kind, cursor row, column, visibility
constexpr size_t kRowBytes = 161;  // row number, then character and attribute per column

TEST(MonitorProtocol, CopyFollowsTheScreenSendingOnlyChangedRows) {
  LocalScreen shown, copy;
  SentScreen sent;
  shown.WriteConsole("\x1b[1;33mYellow\x1b[0m and grey\r\n\x1b[44;5mblinking on blue\xdb\xb0");
  shown.DirectCursor(25, 80, false);
  const std::string first = EncodeScreenChanges(shown, sent);
  EXPECT_EQ(first.size(), kHeader + 25 * kRowBytes) << "the first message carries every row";
  ASSERT_TRUE(ApplyScreenMessage(first, copy));
  ExpectSameScreen(shown, copy);

  EXPECT_EQ(EncodeScreenChanges(shown, sent), "") << "nothing changed";
  shown.DirectCursor(7, 3, true);
  const std::string cursorOnly = EncodeScreenChanges(shown, sent);
  EXPECT_EQ(cursorOnly.size(), kHeader);
  ASSERT_TRUE(ApplyScreenMessage(cursorOnly, copy));
  ExpectSameScreen(shown, copy);

  shown.WriteConsole("x");
  const std::string oneRow = EncodeScreenChanges(shown, sent);
  EXPECT_EQ(oneRow.size(), kHeader + kRowBytes);
  ASSERT_TRUE(ApplyScreenMessage(oneRow, copy));
  ExpectSameScreen(shown, copy);

  sent.valid = false;  // as after a monitor fell behind
  EXPECT_EQ(EncodeScreenChanges(shown, sent).size(), kHeader + 25 * kRowBytes);
}

TEST(MonitorProtocol, MalformedScreenMessagesAreRefused) {
  const std::string row(kRowBytes - 1, ' ');
  struct Case {
    const char* what;
    std::string message;
  };
  const Case cases[] = {
      {"empty", ""},
      {"another kind", "N" + std::string("\x01\x01\x01", 3)},
      {"no cursor", "S\x01"},
      {"cursor row 0", std::string("S\x00\x01\x01", 4)},
      {"cursor row 26", std::string("S\x1a\x01\x01", 4)},
      {"cursor column 81", std::string("S\x01\x51\x01", 4)},
      {"row 0", std::string("S\x01\x01\x01", 4) + '\0' + row},
      {"row 26", std::string("S\x01\x01\x01", 4) + '\x1a' + row},
      {"part of a row", std::string("S\x01\x01\x01", 4) + '\x01' + row.substr(1)},
  };
  for (const Case& test : cases) {
    LocalScreen copy;
    EXPECT_FALSE(ApplyScreenMessage(test.message, copy)) << test.what;
  }
}

TEST(MonitorProtocol, ReportsCarryTheCallWithTheirTextsMadeShowable) {
  NodeReport report{{"Test Board", std::string("Eve\0\x1b[2J", 8), -3, 12}, "/srv/bbs/node1", "sysop on /dev/pts/3"};
  NodeReport decoded;
  ASSERT_TRUE(DecodeReport(EncodeReport(report), decoded));
  EXPECT_EQ(decoded.summary.board, "Test Board");
  EXPECT_EQ(decoded.summary.caller, "Eve??[2J") << "a NUL cannot split the fields, nor an escape reach a terminal";
  EXPECT_EQ(decoded.summary.minutesLeft, -3);
  EXPECT_EQ(decoded.summary.boardNode, 12);
  EXPECT_EQ(decoded.directory, "/srv/bbs/node1");
  EXPECT_EQ(decoded.holder, "sysop on /dev/pts/3");
  // A door of the version before sends no board node: none is shown.
  ASSERT_TRUE(DecodeReport(std::string("Dboard\0caller\0" "7\0dir\0holder", 26), decoded));
  EXPECT_EQ(decoded.summary.boardNode, 0);
  EXPECT_EQ(decoded.summary.minutesLeft, 7);

  report.summary.board = std::string(500, 'B');
  ASSERT_TRUE(DecodeReport(EncodeReport(report), decoded));
  EXPECT_EQ(decoded.summary.board, std::string(kMaxMonitorText, 'B'));

  // The caller's and the board's names are CP437 and keep their letters and box
  // characters for the monitor to draw; control characters never pass. The door
  // directory and the watcher are this machine's own bytes: ASCII alone is shown.
  report = {{"K\x94lner \xcd\xb3 Box", "J\x81rgen M\x81ller\x7f\x9b\x1b[2J\xff", 5, 1}, "/srv/T\x81r",
            "sysop \x81\x1b"};
  ASSERT_TRUE(DecodeReport(EncodeReport(report), decoded));
  EXPECT_EQ(decoded.summary.board, "K\x94lner \xcd\xb3 Box");
  EXPECT_EQ(decoded.summary.caller, "J\x81rgen M\x81ller?\x9b?[2J\xff");
  EXPECT_EQ(decoded.directory, "/srv/T?r");
  EXPECT_EQ(decoded.holder, "sysop ??");

  for (const std::string& bad : {std::string("D"), std::string("Dboard\0caller\0" "12x\0dir\0", 22),
                                std::string("Dboard\0caller\0" "9999999\0dir\0", 26),
                                std::string("Dboard\0caller\0" "7\0dir\0holder\0" "32768", 32),
                                std::string("Dboard\0caller\0" "7\0dir\0holder\0" "-1", 29), std::string("?")}) {
    EXPECT_FALSE(DecodeReport(bad, decoded)) << bad;
  }
}

TEST(MonitorProtocol, OnlyKeyTextsAreKeys) {
  struct Case {
    std::string message;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"Ka", "a"},
      {"K\x1b", "\x1b"},
      {std::string("K\0\x41", 3), std::string("\0\x41", 2)},
      {"K", std::nullopt},
      {std::string("K\0", 2), std::nullopt},
      {std::string("K\0\0", 3), std::nullopt},
      {"Kab", std::nullopt},
      {std::string("Ka\0", 3), std::nullopt},
      {"Aa", std::nullopt},
  };
  for (const Case& test : cases) EXPECT_EQ(DecodeKey(test.message), test.key) << test.message;
  EXPECT_EQ(DecodeKey(EncodeKey(std::string("\0\x48", 2))), std::string("\0\x48", 2));
}

}  // namespace
}  // namespace quorlin
