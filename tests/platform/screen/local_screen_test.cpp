/*
 * Drives an in-memory screen of 25 rows and 80 columns through its two ways of writing, then reads
 * back cells, cursor and replies. Console writes go through an escape sequence parser and act on
 * some control bytes, while direct writes show each byte as it is. Both fill the same cells and
 * move one shared cursor, but each has its own current colour. Position requests in console text
 * queue replies that are handed out once, and a version number grows when the screen changes.
 * Table cases each start from a fresh screen, so no colour, cursor or half-read sequence carries
 * over.
 */
#include "platform/screen/local_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace quorlin {
namespace {

// Many expectations below spell out 25 and 80, in clamped positions and in runs such as "07*80",
// so they depend on these sizes as well.
constexpr int kRows = LocalScreen::kRows;
constexpr int kColumns = LocalScreen::kColumns;

// RowText returns the full width of a row, so expected text needs its trailing blanks. Text longer
// than a row would be cut here, not reported.
std::string Padded(std::string text) {
  text.resize(kColumns, ' ');
  return text;
}

// A row's attributes as runs, e.g. "07*5 1e*75", so a failure shows where they differ.
std::string AttributeRuns(const LocalScreen& screen, int row) {
  std::string runs;
  int column = 1;
  // Each pass takes in at least one cell, since the cell at the current column matches its own
  // attribute, so the loop ends after at most 80 passes.
  while (column <= kColumns) {
    const uint8_t attribute = screen.At(row, column).attribute;
    int length = 0;
    while (column <= kColumns && screen.At(row, column).attribute == attribute) ++column, ++length;
    // The longest piece, " 07*80", needs seven bytes with its terminating zero.
    char run[16];
    std::snprintf(run, sizeof run, "%s%02x*%d", runs.empty() ? "" : " ", attribute, length);
    runs += run;
  }
  return runs;
}

// The comparison and the stream operator below let a failed EXPECT_EQ print positions as "5,10"
// instead of raw bytes.
struct CursorAt {
  int row, column;
  bool operator==(const CursorAt&) const = default;
};
std::ostream& operator<<(std::ostream& out, const CursorAt& at) {
  return out << at.row << "," << at.column;
}
CursorAt Cursor(const LocalScreen& screen) { return {screen.CursorRow(), screen.CursorColumn()}; }

TEST(LocalScreenStart, BlankScreenInGreyWithCursorHomeAndVisible) {
  LocalScreen screen;
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_EQ(screen.RowText(row), Padded("")) << "row " << row;
    EXPECT_EQ(AttributeRuns(screen, row), "07*80") << "row " << row;
  }
  EXPECT_EQ(Cursor(screen), (CursorAt{1, 1}));
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.ConsoleAttribute(), 0x07);
  EXPECT_EQ(screen.TakeConsoleReply(), "");
}

TEST(LocalScreenStart, OutOfRangeReadsGiveBlankCells) {
  LocalScreen screen;
  // The visible cells are first filled with 0x4f, so a read that was clamped to the nearest edge
  // would return that colour and not a default cell.
  screen.DirectColor(15, 4);
  screen.DirectClear();
  for (auto [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-3, -3}}) {
    EXPECT_EQ(screen.At(row, column), Cell{}) << row << "," << column;
  }
  EXPECT_EQ(screen.RowText(0), Padded(""));
  EXPECT_EQ(screen.RowText(26), Padded(""));
}

// --- Colours -----------------------------------------------------------------------

TEST(LocalScreenColours, GraphicRenditionGivesPcAttributes) {
  // The low three bits of an attribute are the foreground, bit 3 is bold, bits 4 to 6 are the
  // background and bit 7 is blink. For 1;5;37;44 that is 0x80 + 0x10 + 0x08 + 0x07 = 0x9f. Red and
  // blue trade places on the way from the sequence: 31 gives 4 and 34 gives 1. In 1;38;5;196 the
  // 38 and 196 do nothing, but the 5 turns on blink, hence 0x8f.
  struct Case {
    std::string sequence;
    uint8_t attribute;
  } cases[] = {
      {"\x1b[30m", 0x00}, {"\x1b[31m", 0x04}, {"\x1b[32m", 0x02}, {"\x1b[33m", 0x06},
      {"\x1b[34m", 0x01}, {"\x1b[35m", 0x05}, {"\x1b[36m", 0x03}, {"\x1b[37m", 0x07},
      {"\x1b[40m", 0x07}, {"\x1b[41m", 0x47}, {"\x1b[42m", 0x27}, {"\x1b[43m", 0x67},
      {"\x1b[44m", 0x17}, {"\x1b[45m", 0x57}, {"\x1b[46m", 0x37}, {"\x1b[47m", 0x77},
      {"\x1b[1m", 0x0f},
      {"\x1b[5m", 0x87},
      {"\x1b[1;33m", 0x0e},
      {"\x1b[33;1m", 0x0e},                 // bold holds whichever comes first
      {"\x1b[1m\x1b[34m", 0x09},            // and across sequences
      {"\x1b[5m\x1b[42m", 0xa7},            // blink survives a background change
      {"\x1b[1;5;37;44m", 0x9f},
      {"\x1b[34;41m", 0x41},
      {"\x1b[1;31m\x1b[0m", 0x07},
      {"\x1b[1;31m\x1b[m", 0x07},           // empty means 0
      {"\x1b[1;31;0;32m", 0x02},            // applied in order
      {"\x1b[;1m", 0x0f},
      {"\x1b[1;22m", 0x07},
      {"\x1b[5;25m", 0x07},
      {"\x1b[7m", 0x70},
      {"\x1b[1;34;47;7m", 0x1f},            // colours swap; bold stays on the foreground bit
      {"\x1b[99m", 0x07},                   // unknown renditions do nothing
      {"\x1b[1;38;5;196m", 0x8f},           // 256-colour forms read as separate numbers
      {"\x1b[0031m", 0x04},
  };
  for (const auto& c : cases) {
    LocalScreen screen;
    // The X picks up the resulting colour, and finding it alone in column 1 proves that no byte of
    // the sequence was shown.
    screen.WriteConsole(c.sequence + "X");
    // The casts make a failure print numbers, since uint8_t would be printed as a character.
    EXPECT_EQ(int(screen.ConsoleAttribute()), int(c.attribute)) << testing::PrintToString(c.sequence);
    EXPECT_EQ(screen.At(1, 1), (Cell{'X', c.attribute})) << testing::PrintToString(c.sequence);
    EXPECT_EQ(screen.RowText(1), Padded("X")) << testing::PrintToString(c.sequence);
  }
}

TEST(LocalScreenColours, EachCharacterKeepsTheAttributeItWasWrittenIn) {
  LocalScreen screen;
  // The last sequence has no 0 in it, so it adds to the one before: blink 0x80, the blue
  // background 0x10 still in force and foreground 6 make 0x96.
  screen.WriteConsole("A\x1b[1;31mBC\x1b[0;44mD\x1b[5;33mE");
  EXPECT_EQ(screen.RowText(1), Padded("ABCDE"));
  EXPECT_EQ(AttributeRuns(screen, 1), "07*1 0c*2 17*1 96*1 07*75");
}

// --- Clearing ----------------------------------------------------------------------

TEST(LocalScreenClear, ClearScreenFillsAllRowsInTheConsoleColourAndHomes) {
  LocalScreen screen;
  // Text goes to the first, middle and last rows, so a clear that stops short of either end is
  // caught. The colour is set before the clear because the blank cells take it.
  screen.WriteConsole("top\r\n\x1b[25;1Hbottom\x1b[12;40Hmiddle\x1b[1;33;44m\x1b[2J");
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_EQ(screen.RowText(row), Padded("")) << "row " << row;
    EXPECT_EQ(AttributeRuns(screen, row), "1e*80") << "row " << row;
  }
  EXPECT_EQ(Cursor(screen), (CursorAt{1, 1}));
  // The clear uses the console colour without resetting it, so the next character still comes out
  // in 0x1e.
  screen.WriteConsole("x");
  EXPECT_EQ(screen.At(1, 1), (Cell{'x', 0x1e}));
}

TEST(LocalScreenClear, OtherEraseDisplayFormsAreIgnored) {
  // Only parameter 2 clears the screen. An empty parameter counts as 0 and is ignored along with 1
  // and 3, and the cursor stays where it was.
  for (std::string sequence : {"\x1b[J", "\x1b[0J", "\x1b[1J", "\x1b[3J"}) {
    LocalScreen screen;
    screen.WriteConsole("keep\x1b[5;5H" + sequence);
    EXPECT_EQ(screen.RowText(1), Padded("keep")) << testing::PrintToString(sequence);
    EXPECT_EQ(Cursor(screen), (CursorAt{5, 5})) << testing::PrintToString(sequence);
  }
}

TEST(LocalScreenClear, EraseLineClearsFromTheCursorToTheEndOfTheLine) {
  for (std::string sequence : {"\x1b[K", "\x1b[0K"}) {
    LocalScreen screen;
    // Column 6 is the space after "Hello". Columns 1 to 5 keep their grey, and the other 75 cells
    // are blanked in the new blue background, 0x17. The second row guards against an erase that
    // runs on past the end of the line.
    screen.WriteConsole("Hello World\r\nsecond row\x1b[1;6H\x1b[44m" + sequence);
    EXPECT_EQ(screen.RowText(1), Padded("Hello")) << testing::PrintToString(sequence);
    EXPECT_EQ(AttributeRuns(screen, 1), "07*5 17*75") << testing::PrintToString(sequence);
    EXPECT_EQ(screen.RowText(2), Padded("second row"));
    EXPECT_EQ(AttributeRuns(screen, 2), "07*80");
    EXPECT_EQ(Cursor(screen), (CursorAt{1, 6}));
  }
}

TEST(LocalScreenClear, EraseLineAtColumnEightyClearsOneCell) {
  LocalScreen screen;
  // Column 80 is blank already, so this checks that an erase at the right edge spares column 79
  // and stays within the row.
  screen.WriteConsole(std::string(79, 'a') + "\x1b[1;80H\x1b[K");
  EXPECT_EQ(screen.RowText(1), Padded(std::string(79, 'a')));
}

// --- Cursor --------------------------------------------------------------------------

TEST(LocalScreenCursor, PositionsAndMovesAreClamped) {
  // An empty or zero number counts as 1 for positions and moves alike, so 0A from row 10 goes to
  // row 9. Row and column are clamped separately. The twenty-digit row is too large for a 64-bit
  // integer and must still end up at 25, so the parser has to limit the number while reading it,
  // not let it wrap.
  struct Case {
    std::string input;
    CursorAt expected;
  } cases[] = {
      {"\x1b[5;10H", {5, 10}},
      {"\x1b[5;10f", {5, 10}},
      {"\x1b[5;10H\x1b[H", {1, 1}},
      {"\x1b[7H", {7, 1}},
      {"\x1b[;33H", {1, 33}},
      {"\x1b[0;0H", {1, 1}},
      {"\x1b[99;99H", {25, 80}},
      {"\x1b[25;80f", {25, 80}},
      {"\x1b[99999999999999999999;5H", {25, 5}},
      {"\x1b[10;10H\x1b[3A", {7, 10}},
      {"\x1b[10;10H\x1b[A", {9, 10}},
      {"\x1b[10;10H\x1b[0A", {9, 10}},
      {"\x1b[10;10H\x1b[20A", {1, 10}},
      {"\x1b[10;10H\x1b[4B", {14, 10}},
      {"\x1b[10;10H\x1b[B", {11, 10}},
      {"\x1b[10;10H\x1b[30B", {25, 10}},
      {"\x1b[10;10H\x1b[5C", {10, 15}},
      {"\x1b[10;10H\x1b[C", {10, 11}},
      {"\x1b[10;10H\x1b[100C", {10, 80}},
      {"\x1b[10;10H\x1b[5D", {10, 5}},
      {"\x1b[10;10H\x1b[D", {10, 9}},
      {"\x1b[10;10H\x1b[100D", {10, 1}},
  };
  for (const auto& c : cases) {
    LocalScreen screen;
    screen.WriteConsole(c.input);
    EXPECT_EQ(Cursor(screen), c.expected) << testing::PrintToString(c.input);
    EXPECT_EQ(screen.RowText(c.expected.row), Padded("")) << testing::PrintToString(c.input);
  }
}

TEST(LocalScreenCursor, RestoreReturnsToTheSavedPlace) {
  LocalScreen screen;
  // The star lands in column 10, where the cursor was saved, and moves it on to 11. The text
  // written in between stays on row 20.
  screen.WriteConsole("\x1b[5;10H\x1b[s\x1b[20;70HABC\x1b[u*");
  EXPECT_EQ(screen.RowText(5), Padded(std::string(9, ' ') + "*"));
  EXPECT_EQ(screen.RowText(20), Padded(std::string(69, ' ') + "ABC"));
  EXPECT_EQ(Cursor(screen), (CursorAt{5, 11}));
}

TEST(LocalScreenCursor, RestoreWithoutSaveGoesHome) {
  LocalScreen screen;
  // With nothing saved, the saved place is the top left corner, so restoring moves the cursor
  // there from 9,9 instead of leaving it alone.
  screen.WriteConsole("\x1b[9;9H\x1b[u");
  EXPECT_EQ(Cursor(screen), (CursorAt{1, 1}));
}

TEST(LocalScreenCursor, PositionReportUsesTwoDigitsEach) {
  // Two digits for each number make every report exactly eight bytes: ESC, [, two digits, a
  // semicolon, two digits and R. The last case starts at column 4 and writes three characters, so
  // it reports column 7.
  struct Case {
    std::string move;
    std::string reply;
  } cases[] = {
      {"", "\x1b[01;01R"},
      {"\x1b[5;1H", "\x1b[05;01R"},
      {"\x1b[9;9H", "\x1b[09;09R"},
      {"\x1b[10;10H", "\x1b[10;10R"},
      {"\x1b[12;34H", "\x1b[12;34R"},
      {"\x1b[25;80H", "\x1b[25;80R"},
      {"\x1b[3;4Habc", "\x1b[03;07R"},
  };
  for (const auto& c : cases) {
    LocalScreen screen;
    screen.WriteConsole(c.move + "\x1b[6n");
    EXPECT_EQ(screen.TakeConsoleReply(), c.reply) << testing::PrintToString(c.move);
    EXPECT_EQ(screen.TakeConsoleReply(), "") << "a reply is taken once";
  }
}

TEST(LocalScreenCursor, RequestWrittenAloneIsAnsweredAsWithinText) {
  LocalScreen screen;
  // The three letters leave the cursor at column 7. Both replies and the place of the final x
  // depend on neither the requests nor the broken-off sequence moving it.
  screen.WriteConsole("\x1b[3;4Habc");
  screen.WriteConsole("\x1b[6n");
  EXPECT_EQ(screen.TakeConsoleReply(), "\x1b[03;07R");
  // After an unfinished sequence the request's ESC breaks it off and is read anew.
  screen.WriteConsole("\x1b[1;");
  screen.WriteConsole("\x1b[6n");
  EXPECT_EQ(screen.TakeConsoleReply(), "\x1b[03;07R");
  screen.WriteConsole("x");
  EXPECT_EQ(screen.RowText(3), Padded("   abcx")) << "text after the request lands as before";
}

TEST(LocalScreenCursor, PositionReportsCollectUntilTaken) {
  LocalScreen screen;
  // Each report holds the position at the moment of its request, not at the time it is taken. The
  // first still says 01;01 although the cursor has moved twice by then, and reports from separate
  // writes are joined in order.
  screen.WriteConsole("\x1b[6n\x1b[2;3H\x1b[6n");
  screen.WriteConsole("\x1b[5n\x1b[6;7H\x1b[6n");  // 5n is not a position request
  EXPECT_EQ(screen.TakeConsoleReply(), "\x1b[01;01R\x1b[02;03R\x1b[06;07R");
  EXPECT_EQ(screen.RowText(1), Padded("")) << "a report shows nothing";
}

TEST(LocalScreenCursor, UnreadReportsStayBoundedAndWhole) {
  LocalScreen screen;
  std::string requests;
  // These requests would produce 80000 bytes of replies, far over the limit of 4096, which is room
  // for 512 whole reports.
  for (int i = 0; i < 10000; ++i) requests += "\x1b[6n";
  screen.WriteConsole(requests);
  const std::string reply = screen.TakeConsoleReply();
  EXPECT_LE(reply.size(), 4096u);
  // This must stop the test on failure: with fewer than eight bytes the subtraction below would
  // wrap around and substr would throw.
  ASSERT_GE(reply.size(), 8u);
  // A remainder would mean that the limit had cut a report in two, which a reader could not parse.
  EXPECT_EQ(reply.size() % 8, 0u);
  EXPECT_EQ(reply.substr(reply.size() - 8), "\x1b[01;01R");
}

// --- Text flow -----------------------------------------------------------------------

TEST(LocalScreenText, ColumnEightyWrapsAtOnce) {
  LocalScreen screen;
  // After 79 letters the cursor waits on column 80. The next character fills that cell and moves
  // the cursor to row 2 at once, without holding it at the edge until more text comes.
  screen.WriteConsole(std::string(79, 'a'));
  EXPECT_EQ(Cursor(screen), (CursorAt{1, 80}));
  screen.WriteConsole("b");
  EXPECT_EQ(Cursor(screen), (CursorAt{2, 1}));
  screen.WriteConsole("c");
  EXPECT_EQ(screen.RowText(1), std::string(79, 'a') + "b");
  EXPECT_EQ(screen.RowText(2), Padded("c"));
}

TEST(LocalScreenText, LineFeedOnTheLastRowScrollsTheWholeScreen) {
  LocalScreen screen;
  for (int row = 1; row <= kRows; ++row) {
    char line[16];
    std::snprintf(line, sizeof line, "L%02d", row);
    // The line break goes before each row except the first. Putting it after each row would scroll
    // the screen once after row 25 and lose L01.
    screen.WriteConsole(std::string(row == 1 ? "" : "\r\n") + line);
  }
  // The cursor stands at column 4 after "L25". The line feed scrolls and keeps that column, so X
  // goes there in blue, while the rest of the new row ignores the blue and stays 0x07.
  screen.WriteConsole("\x1b[44m\nX");
  for (int row = 1; row <= kRows - 1; ++row) {
    char line[16];
    std::snprintf(line, sizeof line, "L%02d", row + 1);
    EXPECT_EQ(screen.RowText(row), Padded(line)) << "row " << row;
  }
  EXPECT_EQ(screen.RowText(kRows), Padded("   X")) << "line feed keeps the column";
  EXPECT_EQ(AttributeRuns(screen, kRows), "07*3 17*1 07*76") << "the new row is grey on black";
  EXPECT_EQ(Cursor(screen), (CursorAt{25, 5}));
}

TEST(LocalScreenText, WrapOnTheLastRowScrolls) {
  LocalScreen screen;
  // Z fills the last cell of the screen, and the immediate wrap scrolls everything up: "first" is
  // lost and YZ ends up on row 24.
  screen.WriteConsole("first\x1b[25;79HYZ");
  EXPECT_EQ(screen.RowText(1), Padded(""));
  EXPECT_EQ(screen.RowText(24), Padded(std::string(78, ' ') + "YZ"));
  EXPECT_EQ(screen.RowText(25), Padded(""));
  EXPECT_EQ(Cursor(screen), (CursorAt{25, 1}));
}

TEST(LocalScreenText, CarriageReturnAndBackspace) {
  // In the second case the two backspaces lead to column 1, X replaces A, the next three
  // backspaces stop at column 1 and Y replaces X, which leaves "YB" with the cursor at 2. A line
  // feed alone keeps the column, so the C of the last case goes to column 3 of row 2.
  struct Case {
    std::string input;
    std::string row1;
    std::string row2;
    CursorAt cursor;
  } cases[] = {
      {"AB\b", "AB", "", {1, 2}},                  // backspace does not erase
      {"AB\b\bX\b\b\bY", "YB", "", {1, 2}},        // and stops at column 1
      {"\b\b", "", "", {1, 1}},
      {"A\r\nB\b\bC", "A", "C", {2, 2}},           // never back onto the row above
      {"Hello\rJ", "Jello", "", {1, 2}},
      {"AB\nC", "AB", "  C", {2, 4}},
  };
  for (const auto& c : cases) {
    LocalScreen screen;
    screen.WriteConsole(c.input);
    EXPECT_EQ(screen.RowText(1), Padded(c.row1)) << testing::PrintToString(c.input);
    EXPECT_EQ(screen.RowText(2), Padded(c.row2)) << testing::PrintToString(c.input);
    EXPECT_EQ(Cursor(screen), c.cursor) << testing::PrintToString(c.input);
  }
}

TEST(LocalScreenText, BellCountsAndShowsNothing) {
  LocalScreen screen;
  screen.WriteConsole("a\a\ab\a");
  EXPECT_EQ(screen.BellCount(), 3);
  EXPECT_EQ(screen.RowText(1), Padded("ab"));
}

TEST(LocalScreenText, OtherControlAndHighBytesShowAsGlyphs) {
  // The length is given because the zero byte in the middle would end the string early. Tab and
  // form feed have no effect of their own here: each of the nine bytes takes one cell, so the
  // cursor ends at column 10.
  const std::string glyphs("\t\f\0\x01\x1a\x7f\xb0\xdb\xff", 9);
  LocalScreen screen;
  screen.WriteConsole(glyphs);
  EXPECT_EQ(screen.RowText(1), Padded(glyphs));
  EXPECT_EQ(Cursor(screen), (CursorAt{1, 10}));
}

// --- Escape parsing ------------------------------------------------------------------

TEST(LocalScreenEscapes, SequencesSplitAtAnyByteActAsWhole) {
  const std::string inputs[] = {
      "ab\x1b[1;33;44mX\x1b[12;34HY\x1b[6n",
      "text\x1b[2J\x1b[5;5H\x1b[s\x1b[3C\x1b[KZ\x1b[u\x1b[6n",
      "\x1b\x1b[31mR\x1bQ",
  };
  for (const auto& input : inputs) {
    LocalScreen whole;
    whole.WriteConsole(input);
    // Taking a reply empties it, so it is kept here once for comparison with each split.
    const std::string wholeReply = whole.TakeConsoleReply();
    // The split runs from 1 to one less than the length, so both parts hold something and each
    // inner boundary is tried, also those within a number or right after ESC.
    for (size_t split = 1; split < input.size(); ++split) {
      LocalScreen parts;
      parts.WriteConsole(input.substr(0, split));
      parts.WriteConsole(input.substr(split));
      const auto where = testing::PrintToString(input) + " split at " + std::to_string(split);
      for (int row = 1; row <= kRows; ++row) {
        ASSERT_EQ(parts.RowText(row), whole.RowText(row)) << where << " row " << row;
        ASSERT_EQ(AttributeRuns(parts, row), AttributeRuns(whole, row)) << where << " row " << row;
      }
      ASSERT_EQ(Cursor(parts), Cursor(whole)) << where;
      ASSERT_EQ(parts.ConsoleAttribute(), whole.ConsoleAttribute()) << where;
      ASSERT_EQ(parts.TakeConsoleReply(), wholeReply) << where;
    }
  }
}

TEST(LocalScreenEscapes, UnknownSequencesAreSwallowedWhole) {
  // Each entry must be consumed up to its final byte, or the rest would show up before the X. Some
  // resemble sequences that do act: 1K and 2K must not erase "ab", and the private marks in 1?m
  // and <31m must keep the m from changing the colour.
  const std::string sequences[] = {
      "\x1b[?25l", "\x1b[?7h", "\x1b[=7h", "\x1b[=3h", "\x1b[1K", "\x1b[2K", "\x1b[5n",
      "\x1b[12;5Z", "\x1b[ q", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16z", "\x1b[!p",
      "\x1b[1?m", "\x1b[<31m", "\x1b[~",
  };
  for (const auto& sequence : sequences) {
    LocalScreen screen;
    screen.WriteConsole("ab\x1b[1;3H" + sequence + "X");
    EXPECT_EQ(screen.RowText(1), Padded("abX")) << testing::PrintToString(sequence);
    EXPECT_EQ(AttributeRuns(screen, 1), "07*80") << testing::PrintToString(sequence);
    EXPECT_EQ(Cursor(screen), (CursorAt{1, 4})) << testing::PrintToString(sequence);
    EXPECT_EQ(screen.TakeConsoleReply(), "") << testing::PrintToString(sequence);
  }
}

TEST(LocalScreenEscapes, EscapeWithoutBracketIsDropped) {
  // Only the ESC is dropped. The byte after it is handled as usual, so X is shown and a carriage
  // return still moves to column 1, where Z replaces the a.
  struct Case {
    std::string input;
    std::string row1;
    CursorAt cursor;
  } cases[] = {
      {"a\x1bXb", "aXb", {1, 4}},
      {"abc\x1b\rZ", "Zbc", {1, 2}},
      {"a\x1b\x1b[1;5HZ", "a   Z", {1, 6}},  // a second ESC starts the sequence
      {"a\x1b", "a", {1, 2}},                  // held until the next byte
  };
  for (const auto& c : cases) {
    LocalScreen screen;
    screen.WriteConsole(c.input);
    EXPECT_EQ(screen.RowText(1), Padded(c.row1)) << testing::PrintToString(c.input);
    EXPECT_EQ(Cursor(screen), c.cursor) << testing::PrintToString(c.input);
  }
}

TEST(LocalScreenEscapes, ControlOrEscapeInsideASequenceBreaksItOff) {
  // The byte that breaks a sequence off is not lost: the carriage return and line feed move to row
  // 2, a second ESC begins a new sequence, and 0xb0 is shown as a glyph.
  struct Case {
    std::string input;
    std::string row1;
    std::string row2;
  } cases[] = {
      {"ab\x1b[3\r\nX", "ab", "X"},
      {"ab\x1b[1;3\x1b[31mX", "abX", ""},
      {"ab\x1b[12\xb0X", "ab\xb0X", ""},
  };
  for (const auto& c : cases) {
    LocalScreen screen;
    screen.WriteConsole(c.input);
    EXPECT_EQ(screen.RowText(1), Padded(c.row1)) << testing::PrintToString(c.input);
    EXPECT_EQ(screen.RowText(2), Padded(c.row2)) << testing::PrintToString(c.input);
  }
  // The table compares text only, so its second input is run again to show that the inner sequence
  // took effect and coloured the X red.
  LocalScreen screen;
  screen.WriteConsole("ab\x1b[1;3\x1b[31mX");
  EXPECT_EQ(screen.At(1, 3), (Cell{'X', 0x04}));
}

TEST(LocalScreenEscapes, OverlongParameterRunsAreIgnored) {
  std::string sixteenFields;  // "0;0;...;0;31": 32 parameter bytes, the longest still read
  for (int i = 0; i < 15; ++i) sixteenFields += "0;";
  sixteenFields += "31";
  ASSERT_EQ(sixteenFields.size(), 32u);
  // The second case adds a single leading zero, making 33 parameter bytes. Read in full it would
  // mean the same as the first, so the grey result shows that a sequence over the limit is dropped
  // whole and not cut to fit.
  struct Case {
    std::string sequence;
    uint8_t attribute;
  } cases[] = {
      {"\x1b[" + sixteenFields + "m", 0x04},
      {"\x1b[0" + sixteenFields + "m", 0x07},
      {"\x1b[" + std::string(100000, '1') + "m", 0x07},
      {"\x1b[" + std::string(100000, ';') + "31m", 0x07},
      {"\x1b[" + std::string(5000, '?') + "m", 0x07},
  };
  for (const auto& c : cases) {
    LocalScreen screen;
    // The X and the position request come straight after the long sequence, so the right cell and
    // the report of column 2 show that skipping stopped exactly at the m.
    screen.WriteConsole(c.sequence + "X\x1b[6n");
    EXPECT_EQ(screen.At(1, 1), (Cell{'X', c.attribute})) << c.sequence.size() << " bytes";
    EXPECT_EQ(screen.RowText(1), Padded("X")) << c.sequence.size() << " bytes";
    EXPECT_EQ(screen.TakeConsoleReply(), "\x1b[01;02R") << "the parser recovers";
  }
}

TEST(LocalScreenEscapes, ArbitraryBytesKeepTheScreenConsistent) {
  LocalScreen screen;
  uint32_t seed = 12345;
  std::string noise;
  for (int i = 0; i < 200000; ++i) {
    // A fixed start value repeats the same noise on each run. The multiplication overflows on
    // purpose, which is well defined for an unsigned type and wraps modulo 2 to the power 32.
    seed = seed * 1103515245 + 12345;
    const char pick = char(seed >> 16);
    // Escape introducers are frequent so that sequences of all kinds get built.
    noise += (seed >> 8) % 7 == 0 ? std::string("\x1b[") : std::string(1, pick);
  }
  // Writing in pieces of 997 bytes also cuts sequences at arbitrary places. The last piece may be
  // shorter, which substr allows.
  for (size_t at = 0; at < noise.size(); at += 997) screen.WriteConsole(noise.substr(at, 997));
  EXPECT_GE(screen.CursorRow(), 1);
  EXPECT_LE(screen.CursorRow(), kRows);
  EXPECT_GE(screen.CursorColumn(), 1);
  EXPECT_LE(screen.CursorColumn(), kColumns);
  EXPECT_LE(screen.TakeConsoleReply().size(), 4096u);
  // The first ESC breaks off whatever sequence the noise left open. The colour is reset before the
  // clear because the clear fills the rows with the current colour, and the last check expects
  // 0x07.
  screen.WriteConsole("\x1b[0m\x1b[2J");  // whatever state it was left in, it recovers
  screen.WriteConsole("ok");
  EXPECT_EQ(screen.RowText(1), Padded("ok"));
  EXPECT_EQ(AttributeRuns(screen, 1), "07*80");
}

// --- Direct writes -------------------------------------------------------------------

TEST(LocalScreenDirect, WritesInTheirOwnColoursWithoutInterpretation) {
  LocalScreen screen;
  screen.WriteConsole("\x1b[1;31m");
  screen.DirectColor(14, 1);
  screen.DirectCursor(3, 5, false);
  // These nine bytes take columns 5 to 13, with ESC, line end, bell and backspace all stored as
  // glyphs, so the cursor ends at 14 and the bell count stays 0.
  screen.DirectWrite("\x1b[0m\r\n\a\b!");
  EXPECT_EQ(screen.RowText(3), Padded("    \x1b[0m\r\n\a\b!"));
  EXPECT_EQ(AttributeRuns(screen, 3), "07*4 1e*9 07*67");
  EXPECT_EQ(screen.BellCount(), 0);
  EXPECT_EQ(Cursor(screen), (CursorAt{3, 14}));
  EXPECT_FALSE(screen.CursorVisible());
  EXPECT_EQ(screen.ConsoleAttribute(), 0x0c) << "the console colour is its own";

  screen.WriteConsole("c");  // the console continues at the shared cursor
  EXPECT_EQ(screen.At(3, 14), (Cell{'c', 0x0c}));
  EXPECT_FALSE(screen.CursorVisible()) << "console writes leave visibility alone";
}

TEST(LocalScreenDirect, ColourAttributes) {
  // Each number counts modulo 16, and the background goes into the upper four bits: 15 on 12 gives
  // 0xc0 + 0x0f = 0xcf, and 19 on 18 is treated as 3 on 2, giving 0x23.
  struct Case {
    int foreground, background;
    uint8_t attribute;
  } cases[] = {
      {7, 0, 0x07}, {14, 1, 0x1e}, {15, 4, 0x4f}, {0, 7, 0x70},
      {15, 12, 0xcf},  // backgrounds 8-15 set the blink bit
      {16 + 3, 16 + 2, 0x23},
  };
  for (const auto& c : cases) {
    LocalScreen screen;
    screen.DirectColor(c.foreground, c.background);
    screen.DirectWrite("x");
    EXPECT_EQ(screen.At(1, 1), (Cell{'x', c.attribute})) << c.foreground << "/" << c.background;
  }
}

TEST(LocalScreenDirect, CursorIsClampedToTheScreen) {
  struct Case {
    int row, column;
    CursorAt expected;
  } cases[] = {
      {1, 1, {1, 1}}, {0, 0, {1, 1}}, {30, 90, {25, 80}}, {-5, 40, {1, 40}}, {12, 81, {12, 80}},
  };
  for (const auto& c : cases) {
    LocalScreen screen;
    screen.DirectCursor(c.row, c.column, true);
    EXPECT_EQ(Cursor(screen), c.expected) << c.row << "," << c.column;
  }
}

TEST(LocalScreenDirect, WrapsScrollsAndEndsLines) {
  LocalScreen screen;
  screen.DirectColor(15, 1);
  screen.DirectCursor(1, 79, true);
  // A and B fill columns 79 and 80, C wraps to row 2, and the requested line end then moves the
  // cursor to the start of row 3.
  screen.DirectWrite("ABC", true);
  EXPECT_EQ(screen.RowText(1), Padded(std::string(78, ' ') + "AB"));
  EXPECT_EQ(screen.RowText(2), Padded("C"));
  EXPECT_EQ(Cursor(screen), (CursorAt{3, 1}));

  screen.DirectCursor(25, 3, true);
  // The line end on row 25 scrolls all rows, so "end" is found on row 24 and the C from row 2 on
  // row 1. The row that comes in is grey on black, not in the direct colour.
  screen.DirectWrite("end", true);
  EXPECT_EQ(screen.RowText(24), Padded("  end"));
  EXPECT_EQ(AttributeRuns(screen, 24), "07*2 1f*3 07*75");
  EXPECT_EQ(screen.RowText(25), Padded(""));
  EXPECT_EQ(AttributeRuns(screen, 25), "07*80");
  EXPECT_EQ(screen.RowText(1), Padded("C")) << "the whole screen scrolled";
  EXPECT_EQ(Cursor(screen), (CursorAt{25, 1}));
}

TEST(LocalScreenDirect, ClearFillsEveryCellInTheDirectColourAndHomes) {
  LocalScreen screen;
  screen.WriteConsole("\x1b[1;31mconsole\x1b[20;20Hmore");
  // This gives 0x17, which differs from the console's 0x0c, so the check shows which of the two
  // colours the clear uses.
  screen.DirectColor(7, 1);
  screen.DirectClear();
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_EQ(screen.RowText(row), Padded("")) << "row " << row;
    EXPECT_EQ(AttributeRuns(screen, row), "17*80") << "row " << row;
  }
  EXPECT_EQ(Cursor(screen), (CursorAt{1, 1}));
}

// Rows 1 to 25, each as its text and its attribute runs.
std::vector<std::string> RowsWithAttributes(const LocalScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kRows; ++row) rows.push_back(screen.RowText(row) + " " + AttributeRuns(screen, row));
  return rows;
}

TEST(LocalScreenDirect, ScrollWindowLeavesTheStatusRowsAlone) {
  LocalScreen screen;
  for (int row = 1; row <= kRows; ++row) {
    // Colour, starting column and text all vary with the row number, so a row that moved wrongly,
    // or moved without its attributes, cannot pass for another.
    screen.DirectColor(row % 16, row % 8);
    screen.DirectCursor(row, row, true);
    screen.DirectWrite("row " + std::to_string(row));
  }
  const std::vector<std::string> before = RowsWithAttributes(screen);
  // The cursor is put in the middle of the window to show that scrolling moves the rows but not
  // the cursor.
  screen.DirectCursor(10, 10, true);
  screen.ScrollWindow();
  // Rows 2 to 23 move up one, row 23 is cleared in black, the status rows stay.
  std::vector<std::string> expected(before.begin() + 1, before.begin() + LocalScreen::kWindowRows);
  // The cleared row is 0x00, black on black, unlike the 0x07 row that a scroll of the whole screen
  // brings in.
  expected.push_back(Padded("") + " 00*80");
  expected.insert(expected.end(), before.begin() + LocalScreen::kWindowRows, before.end());
  EXPECT_EQ(RowsWithAttributes(screen), expected);
  EXPECT_EQ(Cursor(screen), (CursorAt{10, 10}));
}

// --- Change tracking -----------------------------------------------------------------

TEST(LocalScreenVersion, GrowsWithEveryChange) {
  struct Case {
    const char* what;
    std::function<void(LocalScreen&)> change;
  } cases[] = {
      {"character", [](LocalScreen& s) { s.WriteConsole("A"); }},
      {"control glyph", [](LocalScreen& s) { s.WriteConsole("\f"); }},
      {"carriage return", [](LocalScreen& s) { s.WriteConsole("\r"); }},
      {"line feed", [](LocalScreen& s) { s.WriteConsole("\n"); }},
      {"line feed on row 25", [](LocalScreen& s) { s.WriteConsole("\x1b[25;1H\n"); }},
      {"backspace", [](LocalScreen& s) { s.WriteConsole("\b"); }},
      {"position", [](LocalScreen& s) { s.WriteConsole("\x1b[5;5H"); }},
      {"move", [](LocalScreen& s) { s.WriteConsole("\x1b[2C"); }},
      {"restore", [](LocalScreen& s) { s.WriteConsole("\x1b[u"); }},
      {"clear screen", [](LocalScreen& s) { s.WriteConsole("\x1b[2J"); }},
      {"clear line", [](LocalScreen& s) { s.WriteConsole("\x1b[K"); }},
      {"direct cursor", [](LocalScreen& s) { s.DirectCursor(7, 7, true); }},
      {"visibility only", [](LocalScreen& s) { s.DirectCursor(1, 3, false); }},
      {"direct write", [](LocalScreen& s) { s.DirectWrite("z"); }},
      {"direct line end", [](LocalScreen& s) { s.DirectWrite("", true); }},
      {"direct clear", [](LocalScreen& s) { s.DirectClear(); }},
      {"scroll window", [](LocalScreen& s) { s.ScrollWindow(); }},
  };
  for (const auto& c : cases) {
    LocalScreen screen;
    // The cursor is at column 2 with text on both sides and the saved place is column 3, so a
    // carriage return, a backspace, a restore and a line erase each have something to change.
    screen.WriteConsole("xyz\x1b[1;3H\x1b[s\x1b[1;2H");  // somewhere every change can act on
    const uint64_t before = screen.Version();
    c.change(screen);
    // Only growth is required, not a fixed step, so one call may raise the version several times.
    EXPECT_GT(screen.Version(), before) << c.what;
  }
}

TEST(LocalScreenDirect, WritingTheLastRowToItsLastColumnDoesNotScroll) {
  LocalScreen screen;
  screen.WriteConsole("top");
  screen.DirectCursor(25, 1, false);
  // X reaches column 80 and Y then replaces it there, since direct text without a line end stays
  // in the last cell of row 25. A wrap at that point would scroll "top" off the screen.
  screen.DirectWrite(std::string(79, '-') + "XY");
  EXPECT_EQ(screen.RowText(1), Padded("top"));
  EXPECT_EQ(screen.RowText(25), std::string(79, '-') + "Y");
  EXPECT_EQ(Cursor(screen), (CursorAt{25, 80}));
}

}  // namespace
}  // namespace quorlin
