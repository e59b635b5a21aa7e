#pragma once
// SIGHUP, SIGTERM and SIGINT, turned into flags the door looks at between steps,
// and a descriptor that wakes any wait when one arrives. SIGPIPE and SIGXFSZ are
// ignored.

namespace quorlin {

// The signals as the door sees them. SystemSignals reads the flags the handlers set;
// tests raise them in-process.
class Signals {
 public:
  virtual ~Signals() = default;
  // The caller's line was hung up (SIGHUP).
  virtual bool HangupArrived() = 0;
  // The call is to end (SIGTERM, or SIGINT from a terminal the door does not own).
  virtual bool TerminateArrived() = 0;
};

class SystemSignals : public Signals {
 public:
  bool HangupArrived() override;
  bool TerminateArrived() override;
};

void InstallSignalHandlers();
// True once any of the signals above has arrived: a blocked system call then gives up.
bool SignalPending();
// Readable once a watched signal has arrived; -1 before InstallSignalHandlers.
int SignalWakeDescriptor();
// A window change (SIGWINCH) wakes waits too, after the handler that was there
// (curses', which then reports the new size as a key) has run.
void WakeOnWindowChange();
// True once after each window change; it no longer keeps the wake descriptor readable.
bool TakeWindowChange();

}  // namespace quorlin
