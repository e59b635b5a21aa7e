#pragma once
// The console of a start-up failure that comes before the door knows who is on
// standard input and output: it may be the caller's pty as well as a sysop's
// terminal, so no terminal mode is switched (no alternate screen, no keypad mode).
// The last screen is written once, at the end, with plain ANSI cursor moves.
#include "platform/console/sysop_console.h"

namespace quorlin {

class PlainAnsiConsole : public SysopConsole {
 public:
  // Shows on standard output when it is a terminal; otherwise not present.
  PlainAnsiConsole();

  bool Present() const override { return present_; }
  void Show(const LocalScreen&) override {}
  void Release() override {}
  void Reclaim(const LocalScreen&) override {}
  void Finish(const LocalScreen& screen) override;
  std::optional<std::string> ReadKey() override { return std::nullopt; }
  int WaitDescriptor() const override { return -1; }

 private:
  bool present_;
  bool finished_ = false;
};

// The screen's text as plain ANSI: cleared, each row that holds text placed with a
// cursor move, and the cursor left where the screen's stands. Bytes outside
// printable ASCII become their look-alikes.
std::string PlainAnsiText(const LocalScreen& screen);

}  // namespace quorlin
