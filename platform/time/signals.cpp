#include "platform/time/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorlin {
namespace {

// Often enough that a signal is acted on at once as far as a sysop can tell.
constexpr int kSignalLookMs = 100;

volatile sig_atomic_t hangupSeen = 0;
volatile sig_atomic_t terminateSeen = 0;
volatile sig_atomic_t windowChanged = 0;
volatile sig_atomic_t firstSignal = 0;
int wakePipe[2] = {-1, -1};
struct sigaction windowHandlerBefore {};

// The read armed by ArmRead, and a descriptor at end of input to put in its place.
volatile sig_atomic_t armedSlot = -1;
volatile sig_atomic_t readWoken = 0;
int endOfInput = -1;

// The timer that wakes armed reads, and the wake-up it holds (0: none).
timer_t wakeTimer{};
bool wakeTimerMade = false;
int64_t wakeTimerDueMs = 0;
volatile sig_atomic_t wakeTimerPending = 0;

volatile sig_atomic_t inputSignalled = 0;
bool handlersInstalled = false;
bool handlersDeferred = false;

// A pipe with no writer: a read of it returns 0 at once.
bool MakeEndOfInput() {
  int ended[2];
  if (endOfInput < 0 && pipe2(ended, O_CLOEXEC) == 0) {
    close(ended[1]);
    endOfInput = ended[0];
  }
  return endOfInput >= 0;
}

// Async-signal-safe: dup2 and the flags only.
void WakeArmedRead() {
  const int slot = armedSlot;
  if (slot < 0 || endOfInput < 0) return;
  const int savedErrno = errno;
  dup2(endOfInput, slot);
  readWoken = 1;
  errno = savedErrno;
}

void Wake() {
  if (wakePipe[1] >= 0) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wakePipe[1], &byte, 1);
    errno = savedErrno;
  }
}

// A signal that ends the call and comes meanwhile wakes again: its flag is set before
// its wake, and looked at after the pipe is empty.
void EmptyWakePipe() {
  char drained[64];
  while (wakePipe[0] >= 0 && read(wakePipe[0], drained, sizeof drained) > 0) {
  }
  if (SignalPending()) Wake();  // a hangup or terminate still stands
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
  WakeArmedRead();
  errno = savedErrno;
}

// Every signal whose default would end the door outright, a hangup and the real-time
// signals aside. SIGINT is Ctrl-C where a board runs the door on its own terminal.
constexpr int kTerminateSignals[] = {SIGTERM, SIGINT,    SIGQUIT, SIGALRM, SIGUSR1,  SIGUSR2,
                                     SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT};

void OnSignal(int number) {
  if (firstSignal == 0) firstSignal = number;
  if (number == SIGHUP) {
    hangupSeen = 1;
  } else {
    terminateSeen = 1;
  }
  Wake();
  WakeArmedRead();
}

// The timer and input signals only wake a read: they end no call.
void OnWakeTimer(int) {
  wakeTimerPending = 0;
  WakeArmedRead();
}

void OnInput(int) {
  inputSignalled = 1;
  WakeArmedRead();
}

// Restarted after the handler, so that a wake-up never fails a system call the door
// made meanwhile (a lock wait, a write); an armed read is ended by its slot instead.
void CatchWakeSignal(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(number, &action, nullptr);
}

// What InstallSignalHandlers sets, and so what may be held until it runs: every
// signal that ends a process by default, SIGPIPE and SIGXFSZ among them.
sigset_t HandledSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  for (const int number : {SIGPIPE, SIGXFSZ, SIGHUP}) sigaddset(&handled, number);
  for (const int number : kTerminateSignals) sigaddset(&handled, number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&handled, number);
  return handled;
}

}  // namespace

void HoldSignalsUntilFirstWait() {
  const sigset_t handled = HandledSignals();
  if (sigprocmask(SIG_BLOCK, &handled, nullptr) == 0) handlersDeferred = true;
}

void InstallHeldSignalHandlers() {
  if (handlersDeferred) InstallSignalHandlers();
}

void InstallSignalHandlers() {
  handlersDeferred = false;
  handlersInstalled = true;
  signal(SIGPIPE, SIG_IGN);
  // A file size limit makes a write fail with EFBIG, handled like a full disk.
  signal(SIGXFSZ, SIG_IGN);
  // The call ends in order, the message recorded, rather than the door dying on the spot.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
  for (const int number : kTerminateSignals) sigaction(number, &action, nullptr);
  // The real-time signals end a process too; the first is the door's own wake-up, so
  // one sent from outside only wakes a read.
  CatchWakeSignal(SIGRTMIN, OnWakeTimer);
  for (int number = SIGRTMIN + 1; number <= SIGRTMAX; ++number) sigaction(number, &action, nullptr);
  // Taken now, by the handlers just set: one held since the start, or left blocked by
  // the board that started the door (which would otherwise never end the call).
  const sigset_t handled = HandledSignals();
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

bool SystemSignals::HangupArrived() { return hangupSeen != 0; }
bool SystemSignals::TerminateArrived() { return terminateSeen != 0; }
int SystemSignals::EndingSignal() { return firstSignal; }
bool SignalPending() { return hangupSeen != 0 || terminateSeen != 0; }
int SignalWakeDescriptor() {
  // Every wait that watches for signals asks for this first.
  InstallHeldSignalHandlers();
  // Made at the first wait that polls, not at the start: a wait that reads the line
  // alone needs none. A signal that came before is in the flags, and wakes it now.
  if (wakePipe[0] < 0 && handlersInstalled) {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      wakePipe[0] = wakePipe[1] = -1;
    } else if (SignalPending()) {
      Wake();
    }
  }
  return wakePipe[0];
}

int FirstEndingSignal() { return firstSignal; }

std::string SignalName(int number) {
  const char* abbreviation = sigabbrev_np(number);
  if (abbreviation != nullptr) return std::string("SIG") + abbreviation;
  if (number > SIGRTMIN && number <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(number - SIGRTMIN);
  return "signal " + std::to_string(number);
}

int SignalWakeWatch::TimeoutMs(int longestMs) const {
  return descriptor_ >= 0 ? longestMs : (longestMs < 0 || longestMs > kSignalLookMs ? kSignalLookMs : longestMs);
}

void SignalWakeWatch::Woke(short events) {
  if ((events & POLLIN) != 0 && !SignalPending()) descriptor_ = -1;
}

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
  EmptyWakePipe();
  return true;
}

bool QuietWindowChangeWake() {
  if (windowChanged == 0) return false;  // nothing but a signal that ends the call can have woken it
  EmptyWakePipe();
  return true;
}

void WindowChangeHold::AfterSleep() {
  if (QuietWindowChangeWake()) holding_ = true;
}

WindowChangeHold::~WindowChangeHold() {
  if (holding_ && windowChanged != 0) Wake();
}

void ArmRead(int slot) {
  readWoken = 0;
  armedSlot = slot;
}

bool DisarmRead(int slot, int original) {
  armedSlot = -1;
  if (readWoken == 0) return false;
  readWoken = 0;
  dup3(original, slot, O_CLOEXEC);
  return true;
}

bool WakeReadsBy(int64_t monotonicMs) {
  if (wakeTimerPending != 0 && wakeTimerDueMs <= monotonicMs) return true;  // it comes in time
  if (!wakeTimerMade) {
    if (!MakeEndOfInput()) return false;
    CatchWakeSignal(SIGRTMIN, OnWakeTimer);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMIN;
    if (timer_create(CLOCK_MONOTONIC, &event, &wakeTimer) != 0) return false;
    wakeTimerMade = true;
  }
  itimerspec due{};
  due.it_value.tv_sec = time_t(monotonicMs / 1000);
  due.it_value.tv_nsec = long(monotonicMs % 1000) * 1000000;
  if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0) due.it_value.tv_nsec = 1;  // 0 would disarm it
  wakeTimerPending = 1;
  wakeTimerDueMs = monotonicMs;
  if (timer_settime(wakeTimer, TIMER_ABSTIME, &due, nullptr) == 0) return true;
  wakeTimerPending = 0;
  return false;
}

bool WakeOnInput(int socket) {
  if (!MakeEndOfInput()) return false;
  CatchWakeSignal(SIGIO, OnInput);
  const int flags = fcntl(socket, F_GETFL);
  return flags != -1 && fcntl(socket, F_SETOWN, getpid()) == 0 && fcntl(socket, F_SETFL, flags | O_ASYNC) == 0;
}

bool InputSignalWaiting() { return inputSignalled != 0; }

bool TakeInputSignal() {
  if (inputSignalled == 0) return false;
  inputSignalled = 0;
  return true;
}

}  // namespace quorlin
