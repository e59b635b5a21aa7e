#include "platform/line/line_modes.h"

#include "platform/time/signals.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace quorlin {
namespace {

// Blocks SIGTTOU for its lifetime.
class TerminalOutputSignalBlocked {
 public:
  TerminalOutputSignalBlocked() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &block, &previous_);
  }
  ~TerminalOutputSignalBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  TerminalOutputSignalBlocked(const TerminalOutputSignalBlocked&) = delete;
  TerminalOutputSignalBlocked& operator=(const TerminalOutputSignalBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

bool SetTerminalModes(int fd, const termios& modes) {
  TerminalOutputSignalBlocked blocked;
  int result;
  do {
    result = tcsetattr(fd, TCSANOW, &modes);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void DrainTerminal(int fd) {
  TerminalOutputSignalBlocked blocked;
  while (tcdrain(fd) != 0 && errno == EINTR && !SignalPending()) {
  }
}

bool LineModes::Capture(int fd) {
  fd_ = -1;
  // tcgetattr fails on anything that is not a terminal: it is isatty's own test.
  if (fd < 0 || tcgetattr(fd, &saved_) != 0) return false;
  fd_ = fd;
  justCaptured_ = true;
  return true;
}

void LineModes::MakeRaw() {
  if (fd_ < 0) return;
  // Right after Capture the present modes are the ones just read.
  termios modes = saved_;
  if (!justCaptured_ && tcgetattr(fd_, &modes) != 0) return;
  justCaptured_ = false;
  // cfmakeraw leaves the speed alone; reads are only made once poll reports input,
  // so a blocking VMIN of 1 never holds the door up.
  cfmakeraw(&modes);
  modes.c_cflag |= CREAD;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  SetTerminalModes(fd_, modes);
}

void LineModes::Restore() {
  justCaptured_ = false;
  if (fd_ >= 0) SetTerminalModes(fd_, saved_);
}

}  // namespace quorlin
