#include "platform/console/curses_console.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/screen/cp437.h"
#include "platform/time/clock.h"
#include "platform/time/signals.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>  // last: it defines macros such as "lines" and "columns"

namespace quorlin {
namespace {

constexpr int kEscapeDelayMs = 25;
constexpr uint8_t kBlinkBit = 0x80;
constexpr int64_t kNoticeMs = 4000;
constexpr int64_t kNoNoticeMs = 3600 * 1000;
constexpr uint8_t kNoticeAttribute = 0x70;  // black on grey
constexpr char kTooSmall[] = "This terminal is smaller than 80 x 25: part of the node's screen is hidden.";
// The terminal description every ncurses installation ships for plain ANSI terminals.
constexpr char kPlainAnsi[] = "ansi";

// The keys of today's terminals (xterm, VT220, the Linux console, PuTTY), which the
// plain ANSI description does not name.
struct KeySequence {
  const char* sequence;
  int key;
};
const KeySequence kTodaysKeys[] = {
    {"\x1bOP", KEY_F(1)},    {"\x1bOQ", KEY_F(2)},    {"\x1bOR", KEY_F(3)},    {"\x1bOS", KEY_F(4)},
    {"\x1b[11~", KEY_F(1)},  {"\x1b[12~", KEY_F(2)},  {"\x1b[13~", KEY_F(3)},  {"\x1b[14~", KEY_F(4)},
    {"\x1b[[A", KEY_F(1)},   {"\x1b[[B", KEY_F(2)},   {"\x1b[[C", KEY_F(3)},   {"\x1b[[D", KEY_F(4)},
    {"\x1b[[E", KEY_F(5)},   {"\x1b[15~", KEY_F(5)},  {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)},
    {"\x1b[19~", KEY_F(8)},  {"\x1b[20~", KEY_F(9)},  {"\x1b[21~", KEY_F(10)}, {"\x1bOA", KEY_UP},
    {"\x1bOB", KEY_DOWN},    {"\x1bOC", KEY_RIGHT},   {"\x1bOD", KEY_LEFT},    {"\x1b[1~", KEY_HOME},
    {"\x1bOH", KEY_HOME},    {"\x1b[2~", KEY_IC},     {"\x1b[3~", KEY_DC},     {"\x1b[4~", KEY_END},
    {"\x1b[F", KEY_END},     {"\x1bOF", KEY_END},     {"\x1b[5~", KEY_PPAGE},  {"\x1b[6~", KEY_NPAGE},
};

// PC colour numbers (blue 1, red 4) in curses numbering (red 1, blue 4); the bright
// eight are 8 up, as on a 16-colour terminal.
constexpr std::array<short, 16> kCursesColor = {
    COLOR_BLACK,     COLOR_BLUE,        COLOR_GREEN,      COLOR_CYAN,
    COLOR_RED,       COLOR_MAGENTA,     COLOR_YELLOW,     COLOR_WHITE,
    COLOR_BLACK + 8, COLOR_BLUE + 8,    COLOR_GREEN + 8,  COLOR_CYAN + 8,
    COLOR_RED + 8,   COLOR_MAGENTA + 8, COLOR_YELLOW + 8, COLOR_WHITE + 8};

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

CursesConsole::CursesConsole(Clock& clock, ::screen* session, bool unicode)
    : clock_(clock), session_(session), decoder_(unicode) {
  for (size_t byte = 0; byte < glyphs_.size(); ++byte) {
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

void CursesConsole::Notify(const std::string& text) {
  notice_ = text;
  noticeUntilMs_ = clock_.MonotonicMs() + kNoticeMs;
}

void CursesConsole::ClearNotice() { notice_.clear(); }

int64_t CursesConsole::NoticeMsLeft() const {
  return notice_.empty() ? kNoNoticeMs : std::max<int64_t>(0, noticeUntilMs_ - clock_.MonotonicMs());
}

std::string CursesConsole::ShownNotice() const {
  if (!notice_.empty()) return notice_;
  return HoldsWholeScreen() ? "" : kTooSmall;
}

void CursesConsole::Show(const LocalScreen& screen) {
  if (mode_ != Mode::kActive) return;
  if (!notice_.empty() && clock_.MonotonicMs() >= noticeUntilMs_) notice_.clear();
  if (ShownNotice() != drawnNotice_) redrawAll_ = true;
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
  endwin();  // leaves the cursor at the terminal's bottom row
  // The program starts where the screen's cursor stands (the shell under its notice).
  char* cursorAddress = OwnCapability(session_, "cup");
  if (cursorAddress != nullptr && drawnCursor_.row >= 1 && drawnCursor_.column >= 1) {
    putp(tiparm(cursorAddress, std::min(drawnCursor_.row, LINES) - 1, std::min(drawnCursor_.column, COLS) - 1));
    std::fflush(stdout);
  }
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
    if (std::optional<std::string> key = decoder_.TakeKey()) {
      notice_.clear();  // read once the sysop goes on
      return key;
    }
    wint_t value = 0;
    const int status = wget_wch(stdscr, &value);
    if (status == ERR) {
      // curses has already waited the escape delay for what follows an Escape.
      decoder_.Flush();
      std::optional<std::string> key = decoder_.TakeKey();
      if (key) notice_.clear();
      return key;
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
  drawnNotice_ = ShownNotice();
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      Cell cell = screen.At(row + 1, column + 1);
      if (!drawnNotice_.empty() && row == height - 1) {
        const size_t at = size_t(column - 1);  // one blank before the text
        cell = {uint8_t(column >= 1 && at < drawnNotice_.size() ? drawnNotice_[at] : ' '), kNoticeAttribute};
      }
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

short CursesConsole::ColorPair(uint8_t attribute) {
  if (!has_colors()) return 0;
  const size_t background = (attribute >> 4) & 0x07u;
  size_t foreground = attribute & 0x0Fu;
  if (COLORS < 16) foreground &= 0x07;  // brightness comes from A_BOLD instead
  short& pair = pairs_[foreground * 8 + background];
  if (pair == 0 && nextPair_ < COLOR_PAIRS) {
    if (init_pair(nextPair_, kCursesColor[foreground], kCursesColor[background]) == OK) pair = nextPair_++;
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

namespace {

// The terminal type curses would drive, as the sysop reads it.
std::string TerminalTypeName() {
  const char* type = std::getenv("TERM");
  if (type == nullptr) return "TERM is not set";
  return "TERM=" + std::string(type);
}

// A session on standard input and output that can place the cursor; nullptr when
// the terminal type (nullptr: TERM) is unknown or cannot.
SCREEN* OpenSession(const char* type) {
  SCREEN* session = newterm(type, stdout, stdin);
  if (session == nullptr) return nullptr;
  if (OwnCapability(session, "cup") == nullptr) {
    endwin();
    delscreen(session);
    return nullptr;
  }
  return session;
}

}  // namespace

std::unique_ptr<CursesConsole> StartCursesConsole(Clock& clock, std::string& reason) {
  reason.clear();
  if (!isatty(fileno(stdin)) || !isatty(fileno(stdout))) return nullptr;
  SetLocaleOnce();
  const char* type = std::getenv("TERM");
  const bool named = type != nullptr && type[0] != '\0' && std::strcmp(type, "dumb") != 0;
  SCREEN* session = named ? OpenSession(nullptr) : nullptr;
  const bool plainAnsi = session == nullptr;
  if (plainAnsi) session = OpenSession(kPlainAnsi);
  if (session == nullptr) {
    reason = "the sysop's terminal cannot show the screen (" + TerminalTypeName() +
             ", and no plain ANSI terminal description is installed): running without it";
    return nullptr;
  }
  if (plainAnsi) {
    for (const KeySequence& key : kTodaysKeys) define_key(key.sequence, key.key);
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
  std::unique_ptr<CursesConsole> console(new CursesConsole(clock, session, LocaleIsUtf8()));
  if (plainAnsi) console->Notify(TerminalTypeName() + ": this terminal is driven as a plain ANSI one.");
  return console;
}

}  // namespace quorlin
