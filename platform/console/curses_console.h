#pragma once
// The sysop terminal and keyboard on standard input and output, through ncursesw.
// The local screen is drawn on the terminal's normal screen (never the alternate
// one), so what the door showed last stays on the terminal after it ends.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/console/key_decoder.h"
#include "platform/console/sysop_console.h"

struct screen;  // ncurses' SCREEN

namespace quorlin {

class Clock;

class CursesConsole : public SysopConsole {
 public:
  ~CursesConsole() override;
  CursesConsole(const CursesConsole&) = delete;
  CursesConsole& operator=(const CursesConsole&) = delete;

  bool Present() const override { return true; }
  void Show(const LocalScreen& screen) override;
  void Release() override;
  void Reclaim(const LocalScreen& screen) override;
  void Finish(const LocalScreen& screen) override;

  std::optional<std::string> ReadKey() override;
  int WaitDescriptor() const override;

  // True while the terminal has room for all 80 x 25 cells.
  bool HoldsWholeScreen() const;
  // How many of the screen's rows the terminal shows.
  int VisibleRows() const;

  // A line for the sysop over the last row the terminal shows, until the next key
  // or for a few seconds. A terminal smaller than the screen has a standing notice
  // there while no other stands.
  void Notify(const std::string& text);
  void ClearNotice();
  // Milliseconds until the notice goes; a long time when there is none.
  int64_t NoticeMsLeft() const;

 private:
  friend std::unique_ptr<CursesConsole> StartCursesConsole(Clock& clock, std::string& reason);
  CursesConsole(Clock& clock, ::screen* session, bool unicode);

  enum class Mode { kActive, kReleased, kFinished };
  struct CursorState {
    int row = 0, column = 0;
    bool visible = false;
    bool operator==(const CursorState&) const = default;
  };

  void DrawCells(const LocalScreen& screen);
  // The notice shown now: the sysop's, else the standing one, else "".
  std::string ShownNotice() const;
  void PlaceCursor(const LocalScreen& screen);
  short ColorPair(uint8_t attribute);
  unsigned int Attributes(uint8_t attribute) const;  // curses attr_t

  Clock& clock_;
  ::screen* session_;
  Mode mode_ = Mode::kActive;
  KeyDecoder decoder_;
  bool redrawAll_ = true;
  uint64_t drawnVersion_ = 0;
  CursorState drawnCursor_;
  int cursorVisibility_ = -1;  // as last set by curs_set; -1 before the first draw
  std::array<wchar_t, 256> glyphs_{};
  std::array<short, 16 * 8> pairs_{};  // by foreground * 8 + background; 0 when not made yet
  short nextPair_ = 1;
  std::string notice_;
  int64_t noticeUntilMs_ = 0;
  std::string drawnNotice_;
};

// The console on standard input and output; nullptr when they are not a terminal,
// or, with the reason, when curses cannot drive it. A terminal type that curses does
// not know or that cannot place the cursor (TERM unset, "dumb") is driven as a plain
// ANSI terminal, and the sysop is told so on the screen.
std::unique_ptr<CursesConsole> StartCursesConsole(Clock& clock, std::string& reason);

}  // namespace quorlin
