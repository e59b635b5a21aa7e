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

}  // namespace quorlin
