#include "platform/console/curses_console.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/screen/cp437.h"
#include "platform/time/signals.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>  // last: it defines macros such as "lines" and "columns"

namespace quorlin {
namespace {

constexpr int kEscapeDelayMs = 25;
constexpr uint8_t kBlinkBit = 0x80;

// PC colour numbers (blue 1, red 4) in curses numbering (red 1, blue 4).
constexpr std::array<short, 8> kCursesColor = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void SetLocaleOnce() {
  static const bool done = [] {
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");  // number formatting elsewhere stays as written
    return true;
  }();
  (void)done;
}

bool LocaleIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// A capability string as curses itself uses it: tigetstr gives curses' own copy, the
// term.h names a second copy that curses does not read.
char* OwnCapability(SCREEN* session, const char* name) {
  char* value = tigetstr_sp(session, name);
  return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// newterm has already queued enter_ca_mode. Sending that queue, switching back (putp
// writes through stdio) and emptying both strings keeps every later draw, and endwin,
// on the normal screen. Curses believes the screen blank with the cursor at home:
// the cursor is put there and the next draw repaints every cell.
void StayOnNormalScreen(SCREEN* session) {
  char* const enter = OwnCapability(session, "smcup");
  char* const exit = OwnCapability(session, "rmcup");
  if (exit != nullptr && exit[0] != '\0') {
    refresh();
    putp(exit);
    putp(tparm(OwnCapability(session, "cup"), 0, 0));
    std::fflush(stdout);
    clearok(curscr, TRUE);
  }
  if (enter != nullptr) enter[0] = '\0';
  if (exit != nullptr) exit[0] = '\0';
  enter_ca_mode = nullptr;
  exit_ca_mode = nullptr;
}

}  // namespace

CursesConsole::CursesConsole(::screen* session, bool unicode)
    : session_(session), decoder_(unicode) {
  for (int byte = 0; byte < 256; ++byte) {
    // A glyph the locale does not know as one column wide would shift the row.
    const wchar_t glyph = Cp437ToUnicode(static_cast<uint8_t>(byte));
    const wchar_t lookAlike = Cp437ToAscii(static_cast<uint8_t>(byte));
    glyphs_[byte] = unicode && wcwidth(glyph) == 1 ? glyph : lookAlike;
  }
}

CursesConsole::~CursesConsole() {
  if (mode_ == Mode::kFinished) return;
  if (mode_ == Mode::kActive) endwin();
  delscreen(session_);
}

void CursesConsole::Show(const LocalScreen& screen) {
  if (mode_ != Mode::kActive) return;
  const bool cellsChanged = redrawAll_ || screen.Version() != drawnVersion_;
  const CursorState cursor{screen.CursorRow(), screen.CursorColumn(), screen.CursorVisible()};
  if (!cellsChanged && cursor == drawnCursor_) return;
  if (cellsChanged) {
    if (redrawAll_) erase();
    DrawCells(screen);
    drawnVersion_ = screen.Version();
    redrawAll_ = false;
  }
  PlaceCursor(screen);
  drawnCursor_ = cursor;
  refresh();
}

void CursesConsole::Release() {
  if (mode_ != Mode::kActive) return;
  def_prog_mode();
  endwin();
  mode_ = Mode::kReleased;
}

void CursesConsole::Reclaim(const LocalScreen& screen) {
  if (mode_ != Mode::kReleased) return;
  reset_prog_mode();
  clearok(curscr, TRUE);  // the program may have written anywhere
  mode_ = Mode::kActive;
  redrawAll_ = true;
  Show(screen);
}

void CursesConsole::Finish(const LocalScreen& screen) {
  if (mode_ == Mode::kFinished) return;
  if (mode_ == Mode::kReleased) Reclaim(screen);
  redrawAll_ = true;
  Show(screen);
  // What the door showed stays where it stands: the shell goes on at the cursor when
  // nothing is shown below it (a start-up message), else below the status rows.
  bool blankBelow = true;
  for (int row = screen.CursorRow() + 1; row <= LocalScreen::kRows; ++row) {
    if (screen.RowText(row).find_first_not_of(' ') != std::string::npos) blankBelow = false;
  }
  const int lastRow = std::min(LocalScreen::kRows, LINES) - 1;
  const int shellRow = blankBelow ? std::min(screen.CursorRow() - 1, lastRow) : lastRow;
  curs_set(1);
  refresh();
  endwin();  // leaves the cursor at the terminal's bottom row
  char* cursorAddress = OwnCapability(session_, "cup");
  if (cursorAddress != nullptr) putp(tiparm(cursorAddress, shellRow, 0));
  delscreen(session_);
  if (!blankBelow || cursorAddress == nullptr) std::fputs("\r\n", stdout);
  std::fflush(stdout);
  mode_ = Mode::kFinished;
}

std::optional<std::string> CursesConsole::ReadKey() {
  if (mode_ != Mode::kActive) return std::nullopt;
  TakeWindowChange();  // curses has noted it too, and reports it below as KEY_RESIZE
  for (;;) {
    if (std::optional<std::string> key = decoder_.TakeKey()) return key;
    wint_t value = 0;
    const int status = wget_wch(stdscr, &value);
    if (status == ERR) {
      // curses has already waited the escape delay for what follows an Escape.
      decoder_.Flush();
      return decoder_.TakeKey();
    }
    if (status == KEY_CODE_YES && value == KEY_RESIZE) {
      redrawAll_ = true;
      continue;
    }
    decoder_.Feed(status, value);
  }
}

int CursesConsole::WaitDescriptor() const { return fileno(stdin); }

bool CursesConsole::HoldsWholeScreen() const { return LINES >= LocalScreen::kRows && COLS >= LocalScreen::kColumns; }

int CursesConsole::VisibleRows() const { return std::min(LINES, LocalScreen::kRows); }

void CursesConsole::DrawCells(const LocalScreen& screen) {
  const int height = std::min(LocalScreen::kRows, LINES);
  const int width = std::min(LocalScreen::kColumns, COLS);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const Cell cell = screen.At(row + 1, column + 1);
      const wchar_t text[2] = {glyphs_[cell.character], L'\0'};
      cchar_t shown{};
      setcchar(&shown, text, Attributes(cell.attribute), ColorPair(cell.attribute), nullptr);
      mvadd_wch(row, column, &shown);  // ERR in the terminal's last cell, which is still drawn
    }
  }
}

void CursesConsole::PlaceCursor(const LocalScreen& screen) {
  const int row = screen.CursorRow() - 1;
  const int column = screen.CursorColumn() - 1;
  const bool inside = row >= 0 && row < std::min(LocalScreen::kRows, LINES) && column >= 0 &&
                      column < std::min(LocalScreen::kColumns, COLS);
  const int visibility = screen.CursorVisible() && inside ? 1 : 0;
  if (visibility != cursorVisibility_) {
    curs_set(visibility);
    cursorVisibility_ = visibility;
  }
  if (inside) move(row, column);
}

int CursesConsole::ColorPair(uint8_t attribute) {
  if (!has_colors()) return 0;
  const int background = (attribute >> 4) & 0x07;
  int foreground = attribute & 0x0F;
  if (COLORS < 16) foreground &= 0x07;  // brightness comes from A_BOLD instead
  short& pair = pairs_[foreground * 8 + background];
  if (pair == 0 && nextPair_ < COLOR_PAIRS) {
    const short cursesForeground = static_cast<short>(kCursesColor[foreground & 0x07] + (foreground & 0x08));
    if (init_pair(nextPair_, cursesForeground, kCursesColor[background]) == OK) pair = nextPair_++;
  }
  return pair;  // 0, the terminal's own colours, once every pair is taken
}

unsigned int CursesConsole::Attributes(uint8_t attribute) const {
  attr_t shown = A_NORMAL;
  if ((attribute & 0x08) != 0 && (!has_colors() || COLORS < 16)) shown |= A_BOLD;
  if ((attribute & kBlinkBit) != 0) shown |= A_BLINK;
  if (!has_colors() && (attribute & 0x70) != 0) shown |= A_REVERSE;
  return shown;
}

std::unique_ptr<CursesConsole> StartCursesConsole() {
  if (!isatty(fileno(stdin)) || !isatty(fileno(stdout))) return nullptr;
  SetLocaleOnce();
  SCREEN* session = newterm(nullptr, stdout, stdin);
  if (session == nullptr) return nullptr;
  if (OwnCapability(session, "cup") == nullptr) {
    endwin();
    delscreen(session);
    return nullptr;
  }
  StayOnNormalScreen(session);
  if (has_colors()) {
    start_color();
    // Also keeps endwin from blanking the terminal's last row to reset the colours.
    use_default_colors();
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  WakeOnWindowChange();  // a resized terminal is redrawn at once, not at the next key
  return std::unique_ptr<CursesConsole>(new CursesConsole(session, LocaleIsUtf8()));
}

}  // namespace quorlin
