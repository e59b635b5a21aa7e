/*
 * Interprets a byte stream with ANSI escapes and applies it to a grid of cells, beside direct
 * writes that reach the same grid and cursor without interpretation. Console bytes pass one at a
 * time through a three-state parser whose state and collected parameters outlast a call, so a
 * sequence may be split between writes. Both paths share PutCharacter for wrapping and line feeds,
 * each with its own colour attribute. Changes to cells or cursor raise the version, while a cursor
 * move or single-cell copy that changes nothing leaves it alone.
 */
#include "platform/screen/local_screen.h"

#include <algorithm>

namespace quorlin {

namespace {

constexpr uint8_t kEscapeByte = 0x1b;
constexpr uint8_t kDefaultAttribute = 0x07;
constexpr int kMaxParameterValue = 9999;  // keeps hostile digit runs from overflowing
// ANSI colour numbers 0-7 (black red green yellow blue magenta cyan white) as PC colours.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool OnlyDigitsAndSemicolons(std::string_view parameters) {
  return std::all_of(parameters.begin(), parameters.end(),
                     [](char c) { return c == ';' || (c >= '0' && c <= '9'); });
}

// A parameter's number; -1 when it is empty.
int ParseNumber(std::string_view field) {
  if (field.empty()) return -1;
  int value = 0;
  // The field holds digits only, as ApplyEscape has checked. Capping after each digit keeps the
  // largest step at 9999 * 10 + 9 = 99999, which fits an int.
  for (const char c : field) value = std::min(value * 10 + (c - '0'), kMaxParameterValue);
  return value;
}

// Visits at least once: an empty string gives a single -1, which is how ESC[m reaches the colour
// reset, and "1;;5" gives 1, -1, 5.
template <typename Visit>
void ForEachParameter(std::string_view parameters, Visit visit) {
  size_t start = 0;
  while (true) {
    const size_t end = parameters.find(';', start);
    visit(ParseNumber(parameters.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

// The index-th parameter; -1 when it is missing or empty.
int Parameter(std::string_view parameters, int index) {
  int result = -1;
  int position = 0;
  ForEachParameter(parameters, [&](int value) {
    if (position++ == index) result = value;
  });
  return result;
}

// Positions and move counts treat a missing or zero parameter as 1.
int AtLeastOne(int value) { return value < 1 ? 1 : value; }

}  // namespace

// Room for the one byte past the limit too, so collecting a sequence needs no further allocation.
LocalScreen::LocalScreen() { escapeParameters_.reserve(kMaxEscapeParameters + 1); }

void LocalScreen::WriteConsole(std::string_view bytes) {
  for (const char raw : bytes) {
    const auto byte = uint8_t(raw);
    switch (parse_) {
      case Parse::kText: FeedText(byte); break;
      case Parse::kEscape: FeedEscape(byte); break;
      case Parse::kBracket: FeedBracket(byte); break;
    }
  }
}

std::string LocalScreen::TakeConsoleReply() {
  std::string reply;
  reply.swap(reply_);
  return reply;
}

void LocalScreen::FeedText(uint8_t byte) {
  switch (byte) {
    case kEscapeByte: parse_ = Parse::kEscape; break;
    case '\r': MoveCursor(cursorRow_, 1); break;
    case '\n': LineFeed(); break;
    case '\b': MoveCursor(cursorRow_, cursorColumn_ - 1); break;
    case '\a': ++bells_; break;
    default: PutConsoleCharacter(byte); break;  // other controls show their glyphs
  }
}

void LocalScreen::FeedEscape(uint8_t byte) {
  // Back to text first, so that a second ESC handed to FeedText can set the state again: ESC ESC [
  // still opens a sequence.
  parse_ = Parse::kText;
  if (byte == '[') {
    parse_ = Parse::kBracket;
    escapeParameters_.clear();
    return;
  }
  FeedText(byte);  // a lone ESC is dropped
}

void LocalScreen::FeedBracket(uint8_t byte) {
  // A final byte ends even an overlong sequence, so its parameters are consumed rather than shown
  // as text; only its action is skipped.
  if (byte >= 0x40 && byte <= 0x7e) {
    parse_ = Parse::kText;
    if (escapeParameters_.size() <= kMaxEscapeParameters) ApplyEscape(char(byte), escapeParameters_);
    return;
  }
  if (byte >= 0x20 && byte <= 0x3f) {
    // One byte past the limit marks the sequence as too long without growing further.
    if (escapeParameters_.size() <= kMaxEscapeParameters) escapeParameters_.push_back(char(byte));
    return;
  }
  // Any other byte breaks off the sequence and is handled as text, so it is not lost.
  parse_ = Parse::kText;
  FeedText(byte);
}

void LocalScreen::ApplyEscape(char final, std::string_view parameters) {
  if (!OnlyDigitsAndSemicolons(parameters)) return;  // private modes such as ESC[?7h
  const int first = Parameter(parameters, 0);
  switch (final) {
    case 'm': ApplyGraphicRendition(parameters); break;
    case 'J':
      if (first == 2) {
        for (auto& row : cells_) row.fill(Cell{' ', consoleAttribute_});
        // Counted here because MoveCursor leaves the version alone when the cursor is already at
        // home.
        Touch();
        MoveCursor(1, 1);
      }
      break;
    case 'K':
      // Missing (-1) and 0 both blank from the cursor's own cell to the end of the row; other
      // values do nothing.
      if (first <= 0) {
        auto& row = RowAt(cursorRow_);
        std::fill(row.begin() + (cursorColumn_ - 1), row.end(), Cell{' ', consoleAttribute_});
        Touch();
      }
      break;
    case 'H':
    case 'f': MoveCursor(AtLeastOne(first), AtLeastOne(Parameter(parameters, 1))); break;
    case 'A': MoveCursor(cursorRow_ - AtLeastOne(first), cursorColumn_); break;
    case 'B': MoveCursor(cursorRow_ + AtLeastOne(first), cursorColumn_); break;
    case 'C': MoveCursor(cursorRow_, cursorColumn_ + AtLeastOne(first)); break;
    case 'D': MoveCursor(cursorRow_, cursorColumn_ - AtLeastOne(first)); break;
    case 's':
      savedRow_ = cursorRow_;
      savedColumn_ = cursorColumn_;
      break;
    case 'u': MoveCursor(savedRow_, savedColumn_); break;
    case 'n':
      if (first == 6) ReportCursor();
      break;
    default: break;
  }
}

// Parameters act in order on one attribute, and a colour keeps the bits outside its own field.
// From 0x07, "1;33" gives 0x0f and then 0x0e, as ANSI colour 3 is PC colour 6. A missing or zero
// parameter resets everything, and unlisted numbers are skipped.
void LocalScreen::ApplyGraphicRendition(std::string_view parameters) {
  ForEachParameter(parameters, [this](int value) {
    uint8_t& attribute = consoleAttribute_;
    if (value >= 30 && value <= 37) {
      attribute = uint8_t((attribute & ~0x07) | kPcColour[value - 30]);
    } else if (value >= 40 && value <= 47) {
      attribute = uint8_t((attribute & ~0x70) | kPcColour[value - 40] << 4);
    } else if (value <= 0) {
      attribute = kDefaultAttribute;
    } else if (value == 1) {
      attribute |= 0x08;
    } else if (value == 5) {
      attribute |= 0x80;
    } else if (value == 7) {
      // Swaps the two colours; bold and blink stay where they are.
      attribute = uint8_t((attribute & 0x88) | (attribute & 0x07) << 4 | (attribute >> 4 & 0x07));
    } else if (value == 22) {
      attribute &= uint8_t(~0x08);
    } else if (value == 25) {
      attribute &= uint8_t(~0x80);
    }
  });
}

void LocalScreen::ReportCursor() {
  constexpr size_t kReplyLength = 8;
  // A reply that would pass the limit is dropped whole, never cut. Two digits are enough because
  // the cursor stays within 25 rows and 80 columns: row 5, column 12 gives ESC[05;12R.
  if (reply_.size() + kReplyLength > kMaxReplyBytes) return;
  const char reply[kReplyLength] = {
      '\x1b', '[', char('0' + cursorRow_ / 10), char('0' + cursorRow_ % 10), ';',
      char('0' + cursorColumn_ / 10), char('0' + cursorColumn_ % 10), 'R'};
  reply_.append(reply, kReplyLength);
}

void LocalScreen::PutConsoleCharacter(uint8_t character) { PutCharacter(character, consoleAttribute_); }

void LocalScreen::PutCharacter(uint8_t character, uint8_t attribute) {
  RowAt(cursorRow_)[Index(cursorColumn_)] = Cell{character, attribute};
  Touch();
  if (cursorColumn_ < kColumns) {
    ++cursorColumn_;
    return;
  }
  // LineFeed leaves the column alone, so the wrap has to set it here.
  cursorColumn_ = 1;
  LineFeed();
}

void LocalScreen::MoveCursor(int row, int column) {
  // Clamping keeps the cursor inside the grid, which RowAt and Index rely on without checking. A
  // move of 99 rows up stops at row 1.
  row = std::clamp(row, 1, kRows);
  column = std::clamp(column, 1, kColumns);
  if (row == cursorRow_ && column == cursorColumn_) return;
  cursorRow_ = row;
  cursorColumn_ = column;
  Touch();
}

void LocalScreen::LineFeed() {
  if (cursorRow_ < kRows) {
    ++cursorRow_;
  } else {
    ScrollWholeScreen();
  }
  Touch();
}

void LocalScreen::ScrollWholeScreen() {
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  // The new row takes the default colours, whatever attribute the console or direct writes have in
  // force.
  cells_.back().fill(Cell{' ', kDefaultAttribute});
  Touch();
}

void LocalScreen::DirectCursor(int row, int column, bool visible) {
  MoveCursor(row, column);
  if (visible != cursorVisible_) {
    cursorVisible_ = visible;
    Touch();
  }
}

void LocalScreen::SetCell(int row, int column, Cell cell) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return;
  Cell& target = RowAt(row)[Index(column)];
  // An equal cell leaves the version alone, so copying an unchanged screen gives a view nothing to
  // redraw.
  if (target == cell) return;
  target = cell;
  Touch();
}

// Control bytes are stored as characters here, line feeds included; only lineEnd ends the line,
// and on row 25 that does scroll.
void LocalScreen::DirectWrite(std::string_view text, bool lineEnd) {
  for (const char character : text) {
    // Direct writes never scroll: the last cell of the screen keeps the cursor, so
    // the status rows can be written to their last column.
    if (cursorRow_ == kRows && cursorColumn_ == kColumns) {
      cells_[kRows - 1][kColumns - 1] = Cell{uint8_t(character), directAttribute_};
      Touch();
      continue;
    }
    PutCharacter(uint8_t(character), directAttribute_);
  }
  if (lineEnd) {
    MoveCursor(cursorRow_, 1);
    LineFeed();
  }
}

void LocalScreen::DirectClear() {
  for (auto& row : cells_) row.fill(Cell{' ', directAttribute_});
  Touch();
  MoveCursor(1, 1);
}

void LocalScreen::ScrollWindow() {
  // Rows 24 and 25 and the cursor stay where they are.
  std::move(cells_.begin() + 1, cells_.begin() + kWindowRows, cells_.begin());
  cells_[kWindowRows - 1].fill(Cell{' ', 0x00});
  Touch();
}

Cell LocalScreen::At(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return Cell{};
  return RowAt(row)[Index(column)];
}

std::string LocalScreen::RowText(int row) const {
  std::string text(kColumns, ' ');
  if (row < 1 || row > kRows) return text;
  const auto& cells = RowAt(row);
  // One code page 437 byte per column, not UTF-8.
  std::transform(cells.begin(), cells.end(), text.begin(), [](Cell cell) { return char(cell.character); });
  return text;
}

}  // namespace quorlin
