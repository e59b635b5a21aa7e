#pragma once
// The local screen: 80 x 25 cells of code page 437 bytes with a colour attribute,
// written two ways as on the PC: through the console stream, which the DOS ANSI
// driver interpreted, and by direct writes that bypass it. Rows and columns count
// from 1. Tests read it cell by cell; the sysop terminal shows it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorlin {

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;  // PC text attribute: blink<<7 | background<<4 | foreground
  bool operator==(const Cell&) const = default;
};

class LocalScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr int kWindowRows = 23;  // the dialogue's rows; 24 and 25 are status rows

  LocalScreen();

  // Console stream: SGR colours (bold, blink), cursor position and moves, ESC[2J
  // (clear and home), ESC[K, ESC[s / ESC[u, ESC[6n. Writing in column 80 wraps at
  // once; a line feed on row 25 scrolls the whole screen; backspace stops at column 1.
  void WriteConsole(std::string_view bytes);
  // What the console answered since the last call: ESC[rr;ccR per ESC[6n, two digits each.
  std::string TakeConsoleReply();

  // Direct writes: they act on the same cells and cursor and bypass the interpreter.
  void DirectCursor(int row, int column, bool visible);
  // The cursor shown where it stands.
  void ShowCursor() {
    if (cursorVisible_) return;
    cursorVisible_ = true;
    Touch();
  }
  // Backgrounds 8-15 set the blink bit, as the PC's attribute byte did.
  void DirectColor(int foreground, int background) {
    directAttribute_ = uint8_t(((background & 15) << 4 | (foreground & 15)) & 0xff);
  }
  // Text at the cursor in the direct-write colours; a line end goes to column 1 of
  // the next row (scrolling the whole screen from row 25).
  void DirectWrite(std::string_view text, bool lineEnd = false);
  // Clears every cell in the direct-write background colour; cursor to row 1, column 1.
  void DirectClear();
  // Rows 1 to 23 move up one row; row 23 becomes blank in black.
  void ScrollWindow();
  // One cell as another screen showed it (a copy kept by a viewer); cells outside
  // the screen are ignored.
  void SetCell(int row, int column, Cell cell);

  Cell At(int row, int column) const;
  std::string RowText(int row) const;  // the 80 characters of a row
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorColumn_; }
  bool CursorVisible() const { return cursorVisible_; }
  uint8_t ConsoleAttribute() const { return consoleAttribute_; }
  int BellCount() const { return bells_; }
  // Grows with every change, so a view knows when to redraw.
  uint64_t Version() const { return version_; }

 private:
  static constexpr size_t kMaxEscapeParameters = 32;  // longer sequences are ignored
  static constexpr size_t kMaxReplyBytes = 1024;      // unread replies beyond this are dropped

  void PutConsoleCharacter(uint8_t character);
  void PutCharacter(uint8_t character, uint8_t attribute);
  void FeedText(uint8_t byte);
  void FeedEscape(uint8_t byte);
  void FeedBracket(uint8_t byte);
  void MoveCursor(int row, int column);
  void ReportCursor();
  void LineFeed();
  void ScrollWholeScreen();
  void ApplyEscape(char final, std::string_view parameters);
  void ApplyGraphicRendition(std::string_view parameters);
  void Touch() { ++version_; }
  // Rows and columns count from 1, as on the PC's screen; the cells from 0.
  static size_t Index(int rowOrColumn) { return static_cast<size_t>(rowOrColumn - 1); }
  std::array<Cell, kColumns>& RowAt(int row) { return cells_[Index(row)]; }
  const std::array<Cell, kColumns>& RowAt(int row) const { return cells_[Index(row)]; }

  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  int cursorRow_ = 1, cursorColumn_ = 1;
  bool cursorVisible_ = true;
  int savedRow_ = 1, savedColumn_ = 1;
  uint8_t consoleAttribute_ = 0x07;
  uint8_t directAttribute_ = 0x07;
  enum class Parse { kText, kEscape, kBracket } parse_ = Parse::kText;
  std::string escapeParameters_;
  std::string reply_;
  int bells_ = 0;
  uint64_t version_ = 0;
};

}  // namespace quorlin
