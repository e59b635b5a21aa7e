#pragma once
// SIGHUP and SIGTERM, turned into flags the door looks at between steps, and a
// descriptor that wakes any wait when one arrives. SIGPIPE and SIGXFSZ are ignored.

namespace quorlin {

void InstallSignalHandlers();
bool HangupSignalled();
bool TerminateSignalled();
bool SignalPending();
// Readable once a watched signal has arrived; -1 before InstallSignalHandlers.
int SignalWakeDescriptor();
// A window change (SIGWINCH) wakes waits too, after the handler that was there
// (curses', which then reports the new size as a key) has run.
void WakeOnWindowChange();
// True once after each window change; it no longer keeps the wake descriptor readable.
bool TakeWindowChange();

}  // namespace quorlin
