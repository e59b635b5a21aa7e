// The local screen: console writes through the ANSI interpreter interleaved with
// direct writes, cursor moves, clears and scrolls, all chosen by the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/screen/local_screen.h"

namespace {

using quorlin::Cell;
using quorlin::LocalScreen;
using quorlin::fuzz::FuzzInput;
using quorlin::fuzz::Require;

using Row = Cell[LocalScreen::kColumns];

// What can be seen of the screen at one moment. The arrays count from 0 and the screen from 1, so
// screen row r is cells[r - 1]. The colour set by DirectColor is not part of it.
struct Snapshot {
  Row cells[LocalScreen::kRows];
  int row, column;
  bool visible;
};

// The harness's own comparisons are left out of the coverage the fuzzer steers by:
// traced, they took most of the time and told it nothing about the screen.
__attribute__((no_sanitize("coverage"))) bool SameRow(const Row& one, const Row& other) {
  for (int column = 0; column < LocalScreen::kColumns; ++column) {
    if (!(one[column] == other[column])) return false;
  }
  return true;
}

// The cursor's place and visibility count as part of the picture, so a step that only moves or
// hides the cursor must raise the version too.
__attribute__((no_sanitize("coverage"))) bool Same(const Snapshot& one, const Snapshot& other) {
  if (one.row != other.row || one.column != other.column || one.visible != other.visible) return false;
  for (int row = 0; row < LocalScreen::kRows; ++row) {
    if (!SameRow(one.cells[row], other.cells[row])) return false;
  }
  return true;
}

__attribute__((no_sanitize("coverage"))) Snapshot Take(const LocalScreen& screen) {
  Snapshot snapshot{};
  for (int row = 1; row <= LocalScreen::kRows; ++row) {
    for (int column = 1; column <= LocalScreen::kColumns; ++column) {
      snapshot.cells[row - 1][column - 1] = screen.At(row, column);
    }
  }
  snapshot.row = screen.CursorRow();
  snapshot.column = screen.CursorColumn();
  snapshot.visible = screen.CursorVisible();
  return snapshot;
}

// Runs after each step and before its snapshot is used, so the row that later bounds a loop over
// cells in CheckStep has already been checked.
void CheckCursor(const LocalScreen& screen) {
  Require(screen.CursorRow() >= 1 && screen.CursorRow() <= LocalScreen::kRows, "cursor row out of range");
  Require(screen.CursorColumn() >= 1 && screen.CursorColumn() <= LocalScreen::kColumns,
          "cursor column out of range");
}

void CheckRows(const LocalScreen& screen) {
  // Starts and ends two rows outside the screen, so RowText has to agree with At there as well. As
  // cells always gets kColumns characters, the comparison also settles the length.
  for (int row = -1; row <= LocalScreen::kRows + 2; ++row) {
    std::string cells;
    for (int column = 1; column <= LocalScreen::kColumns; ++column) cells += char(screen.At(row, column).character);
    Require(screen.RowText(row) == cells, "RowText differs from At, or is not 80 characters");
  }
  Require(screen.At(0, 1) == Cell{} && screen.At(1, 0) == Cell{} &&
              screen.At(LocalScreen::kRows + 1, 1) == Cell{} && screen.At(1, LocalScreen::kColumns + 1) == Cell{},
          "a cell outside the screen is not blank");
}

// Every reply is ESC [ rr ; cc R with a position on the screen.
void CheckReply(const std::string& reply) {
  // No reply at all passes, and several may stand back to back. For example, ESC [ 0 5 ; 1 2 R is
  // 8 bytes and reads as row 5, column 12.
  Require(reply.size() % 8 == 0, "a cursor reply is not 8 bytes");
  for (size_t at = 0; at < reply.size(); at += 8) {
    const std::string_view one(reply.data() + at, 8);
    Require(one[0] == '\x1b' && one[1] == '[' && one[4] == ';' && one[7] == 'R', "a cursor reply is malformed");
    for (const char digit : {one[2], one[3], one[5], one[6]}) Require(digit >= '0' && digit <= '9', "a reply digit");
    const int row = (one[2] - '0') * 10 + (one[3] - '0');
    const int column = (one[5] - '0') * 10 + (one[6] - '0');
    Require(row >= 1 && row <= LocalScreen::kRows && column >= 1 && column <= LocalScreen::kColumns,
            "a cursor reply is off the screen");
  }
}

// The byte is taken as signed, so positions run from -128 to 127 and many lie off the screen: 200
// becomes -56.
int Coordinate(FuzzInput& input) { return int(int8_t(input.Byte())); }

// A direct write that ends its line has a value of its own because the rule against scrolling in
// CheckStep holds only for one that does not.
enum class Step { kConsole, kCursor, kColor, kDirectWrite, kDirectWriteLine, kClear, kScroll, kReply };

// Applies one step chosen by the input and says which it was.
Step ApplyOne(LocalScreen& screen, FuzzInput& input) {
  // Remainders 0 to 3 go to the default case, so about four steps in ten write to the console.
  switch (input.Byte() % 10) {
    case 4: {
      // Read into variables first, because the order in which call arguments are evaluated is not
      // fixed in C++; the same input must give the same row and column with any compiler.
      const int row = Coordinate(input), column = Coordinate(input);
      screen.DirectCursor(row, column, input.Byte() & 1);
      return Step::kCursor;
    }
    case 5: {
      const int foreground = int(int16_t(input.Word())), background = int(int16_t(input.Word()));
      screen.DirectColor(foreground, background);
      return Step::kColor;
    }
    case 6: {
      const bool lineEnd = input.Byte() & 1;
      screen.DirectWrite(input.Chunk(), lineEnd);
      return lineEnd ? Step::kDirectWriteLine : Step::kDirectWrite;
    }
    case 7: screen.DirectClear(); return Step::kClear;
    case 8: screen.ScrollWindow(); return Step::kScroll;
    case 9:
      CheckReply(screen.TakeConsoleReply());
      // Taking the reply must also empty it, or the same position would be reported again.
      Require(screen.TakeConsoleReply().empty(), "a reply was given twice");
      return Step::kReply;
    default: screen.WriteConsole(input.Chunk()); return Step::kConsole;
  }
}

// What each step must have left of the screen as it was before.
void CheckStep(Step step, const Snapshot& before, const Snapshot& after) {
  // Compares the pictures on either side of one step. Steps without a case here are still held to
  // the cursor range and the version rules in the main loop.
  switch (step) {
    case Step::kColor: Require(Same(after, before), "DirectColor changed the screen"); break;
    case Step::kDirectWrite:
      // Direct writes never scroll: the rows above the cursor's start stay as they were.
      for (int row = 1; row < before.row; ++row) {
        Require(SameRow(after.cells[row - 1], before.cells[row - 1]), "a direct write scrolled the screen");
      }
      break;
    case Step::kClear: Require(after.row == 1 && after.column == 1, "DirectClear left the cursor"); break;
    case Step::kScroll:
      // Screen row r must now hold what row r + 1 held, so after.cells[0] is compared with
      // before.cells[1]. The window's last row has no row below it to take from and is checked
      // separately.
      for (int row = 1; row < LocalScreen::kWindowRows; ++row) {
        Require(SameRow(after.cells[row - 1], before.cells[row]), "the window did not move up one row");
      }
      for (const Cell& cell : after.cells[LocalScreen::kWindowRows - 1]) {
        Require(cell == Cell{' ', 0x00}, "the window's last row is not blank");
      }
      // The rows under the window are not part of the scroll and must stay where they were.
      for (int row = LocalScreen::kWindowRows + 1; row <= LocalScreen::kRows; ++row) {
        Require(SameRow(after.cells[row - 1], before.cells[row - 1]), "scrolling the window moved a status row");
      }
      break;
    default: break;
  }
}

}  // namespace

// Plays the input as a series of steps on one screen and compares the picture before and after
// each. The loop ends because ApplyOne reads at least the byte that chooses the step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  LocalScreen screen;
  Snapshot before = Take(screen);
  while (!input.Empty()) {
    const uint64_t version = screen.Version();
    const Step step = ApplyOne(screen, input);
    CheckCursor(screen);
    const Snapshot after = Take(screen);
    CheckStep(step, before, after);
    Require(screen.Version() >= version, "the version went back");
    // The rule runs one way only: the version may rise although nothing visible changed, but a
    // visible change without a rise fails.
    if (!Same(after, before)) Require(screen.Version() > version, "a change did not raise the version");
    before = after;
  }
  CheckRows(screen);
  const std::string reply = screen.TakeConsoleReply();
  // Replies pile up here when no kReply step has taken them. The limit leaves room for 128 replies
  // of 8 bytes, and CheckReply then shows that none was cut off in the middle.
  Require(reply.size() <= 1024, "the unread replies grew past their limit");
  CheckReply(reply);
  return 0;
}
