#include "platform/time/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quorlin {
namespace {

volatile sig_atomic_t hangupSeen = 0;
volatile sig_atomic_t terminateSeen = 0;
volatile sig_atomic_t windowChanged = 0;
int wakePipe[2] = {-1, -1};
struct sigaction windowHandlerBefore {};

void Wake() {
  if (wakePipe[1] >= 0) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wakePipe[1], &byte, 1);
    errno = savedErrno;
  }
}

void OnWindowChange(int number, siginfo_t* information, void* context) {
  const int savedErrno = errno;
  if ((windowHandlerBefore.sa_flags & SA_SIGINFO) != 0) {
    if (windowHandlerBefore.sa_sigaction != nullptr) windowHandlerBefore.sa_sigaction(number, information, context);
  } else if (windowHandlerBefore.sa_handler != SIG_DFL && windowHandlerBefore.sa_handler != SIG_IGN) {
    windowHandlerBefore.sa_handler(number);
  }
  windowChanged = 1;
  Wake();
  errno = savedErrno;
}

void OnSignal(int number) {
  if (number == SIGHUP) hangupSeen = 1;
  if (number == SIGTERM || number == SIGINT) terminateSeen = 1;
  Wake();
}

}  // namespace

void InstallSignalHandlers() {
  signal(SIGPIPE, SIG_IGN);
  // A file size limit makes a write fail with EFBIG, handled like a full disk.
  signal(SIGXFSZ, SIG_IGN);
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Ctrl-C where a board runs the door on its own terminal: the call ends as on
  // SIGTERM, with the message recorded, rather than the door dying on the spot.
  sigaction(SIGINT, &action, nullptr);
}

bool SystemSignals::HangupArrived() { return hangupSeen != 0; }
bool SystemSignals::TerminateArrived() { return terminateSeen != 0; }
bool SignalPending() { return hangupSeen != 0 || terminateSeen != 0; }
int SignalWakeDescriptor() { return wakePipe[0]; }

void WakeOnWindowChange() {
  // The handler there before is kept first, so that no change between the two calls
  // misses it.
  struct sigaction before {};
  if (sigaction(SIGWINCH, nullptr, &before) != 0 || before.sa_sigaction == OnWindowChange) return;
  windowHandlerBefore = before;
  struct sigaction action {};
  action.sa_sigaction = OnWindowChange;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigaction(SIGWINCH, &action, nullptr);
}

bool TakeWindowChange() {
  if (windowChanged == 0) return false;
  // Cleared before the pipe is emptied: a change that comes in between leaves the flag
  // set, and curses, whose handler ran first, reports that change as well.
  windowChanged = 0;
  char drained[64];
  while (wakePipe[0] >= 0 && read(wakePipe[0], drained, sizeof drained) > 0) {
  }
  if (SignalPending()) Wake();  // a hangup or terminate still stands
  return true;
}

}  // namespace quorlin
