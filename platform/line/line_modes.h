#pragma once
// A terminal's modes as they were found, and the raw mode a line needs: no echo,
// no line editing, no signal keys, no CR/LF translation, 8 bits, speed untouched.
#include <termios.h>

namespace quorlin {

class LineModes {
 public:
  // Remembers fd's modes when it is a terminal; false (and nothing kept) otherwise.
  bool Capture(int fd);
  bool Captured() const { return fd_ >= 0; }
  // Raw mode derived from the terminal's present modes.
  void MakeRaw();
  // The modes as Capture found them.
  void Restore();
  // Forgets the terminal (after Restore).
  void Release() { fd_ = -1; }

 private:
  int fd_ = -1;
  termios saved_{};
  bool justCaptured_ = false;  // nothing has changed the modes since Capture read them
};

// tcsetattr and tcdrain that do not stop the process when it runs in the background
// of that terminal: with SIGTTOU blocked the kernel lets the change through.
bool SetTerminalModes(int fd, const termios& modes);
void DrainTerminal(int fd);

}  // namespace quorlin
