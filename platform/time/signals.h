#pragma once
// The signals that end a process, turned into flags the door looks at between
// steps, and a descriptor that wakes any wait when one arrives: SIGHUP is a hangup;
// SIGTERM, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM and
// SIGPROF end the call in order, as a board's SIGTERM does. SIGPIPE and SIGXFSZ are
// ignored; SIGTSTP and SIGCONT keep their job-control meaning.
#include <cstdint>
#include <string>

namespace quorlin {

// The signals as the door sees them. SystemSignals reads the flags the handlers set;
// tests raise them in-process.
class Signals {
 public:
  virtual ~Signals() = default;
  // The caller's line was hung up (SIGHUP).
  virtual bool HangupArrived() = 0;
  // The call is to end (SIGTERM or another signal of the list above, such as SIGINT
  // from a terminal the door does not own).
  virtual bool TerminateArrived() = 0;
  // The first of them that came, for the record (SIGTERM, SIGQUIT, SIGHUP...); 0 before any.
  virtual int EndingSignal() = 0;
};

class SystemSignals : public Signals {
 public:
  bool HangupArrived() override;
  bool TerminateArrived() override;
  int EndingSignal() override;
};

// Sets the handlers and takes the signals above (unblocks them, whoever blocked them).
void InstallSignalHandlers();
// Blocks the signals above with one call, at the very start: the door's first byte to
// the caller then waits for no handler. A signal that comes meanwhile is held, and
// reaches its handler when InstallHeldSignalHandlers runs, which every wait does first
// (WaitForDescriptors, and the others through SignalWakeDescriptor): the door never
// sleeps through one.
void HoldSignalsUntilFirstWait();
// InstallSignalHandlers, when HoldSignalsUntilFirstWait held the signals and nothing
// has installed them since; nothing otherwise.
void InstallHeldSignalHandlers();
// True once any of the signals above has arrived: a blocked system call then gives up.
bool SignalPending();
// The first of the signals above that arrived, 0 before any.
int FirstEndingSignal();
// "SIGQUIT", for the record.
std::string SignalName(int number);
// Readable once a watched signal has arrived (made at its first use); -1 before
// InstallSignalHandlers. Installs the handlers of signals held until the first wait.
int SignalWakeDescriptor();
// The wake descriptor as a wait that is not the door's key wait watches it (the wait
// for a child program): a wake for a signal that does not end the call (a window
// change, the console's to take) is left standing for the console, and from then on
// the signals are looked for now and then instead of on the descriptor.
class SignalWakeWatch {
 public:
  // What to poll for POLLIN; -1 once it no longer wakes the wait.
  int Descriptor() const { return descriptor_; }
  // The wait's timeout: longestMs, or the look for signals once the descriptor is not watched.
  int TimeoutMs(int longestMs) const;
  // After the poll, with what it said of Descriptor().
  void Woke(short events);

 private:
  int descriptor_ = SignalWakeDescriptor();
};

// A window change (SIGWINCH) wakes waits too, after the handler that was there
// (curses', which then reports the new size as a key) has run.
void WakeOnWindowChange();
// True once after each window change; it no longer keeps the wake descriptor readable.
bool TakeWindowChange();

// Empties the wake descriptor of a window change that stands, the change itself kept
// for the console (TakeWindowChange still reports it), so that the next wait sleeps;
// a hangup or terminate signal still wakes it. True when a change stands.
bool QuietWindowChangeWake();

// For a wait that takes no keys and so never lets the console take a window change
// (the wait for a file's lock): the change wakes it once, and is then held for the
// console (TakeWindowChange still reports it) with the wake descriptor emptied, so
// that the wait sleeps again. When the hold ends, the change wakes the console's next
// wait. A hangup or terminate signal still wakes every wait.
class WindowChangeHold {
 public:
  WindowChangeHold() = default;
  ~WindowChangeHold();
  WindowChangeHold(const WindowChangeHold&) = delete;
  WindowChangeHold& operator=(const WindowChangeHold&) = delete;
  // After each of the wait's sleeps.
  void AfterSleep();

 private:
  bool holding_ = false;
};

// A read that blocks until input or any of the signals above, or the wake-ups below,
// race-free: while it is armed, a signal's handler puts a descriptor at end of input
// in the slot the read uses, so a read not yet begun returns at once as well.
void ArmRead(int slot);
// Disarms. True when a signal came while armed: the slot was given end of input, and
// now refers to original again.
bool DisarmRead(int slot, int original);

// An armed read is woken by this monotonic time (ms) at the latest: one timer signal
// of the door's own (the first real-time signal: a SIGALRM sent to the door ends the
// call), set again only when an earlier wake-up is wanted than
// the one it holds, so waits that share a deadline cost no system call. False when
// the system gives no timer (an armed read would then sleep past its deadline).
bool WakeReadsBy(int64_t monotonicMs);

// Input or a connection on the socket raises SIGIO, which wakes an armed read: the
// socket need not be polled. False when the system refuses.
bool WakeOnInput(int socket);
// True once after such input came.
bool TakeInputSignal();
// Whether such input came and is not taken yet.
bool InputSignalWaiting();

}  // namespace quorlin
