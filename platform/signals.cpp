/*
 * Records SIGHUP and SIGTERM in flags that are never cleared here, and writes a byte to a pipe so
 * that a wait polling its read end wakes.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace quorlin {
namespace {

volatile sig_atomic_t hangupSeen = 0;
volatile sig_atomic_t terminateSeen = 0;
int wakePipe[2] = {-1, -1};

void OnSignal(int number) {
  if (number == SIGHUP) hangupSeen = 1;
  if (number == SIGTERM) terminateSeen = 1;
  if (wakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wakePipe[1], &byte, 1);
  }
}

}  // namespace

void InstallSignalHandlers() {
  signal(SIGPIPE, SIG_IGN);
  // A file size limit makes a write fail with EFBIG, handled like a full disk.
  signal(SIGXFSZ, SIG_IGN);
  // Non-blocking, so a full pipe cannot stall the handler; a later call keeps the existing pipe.
  // If creation fails, both ends stay -1 and the handler only sets the flags.
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool HangupSignalled() { return hangupSeen != 0; }
bool TerminateSignalled() { return terminateSeen != 0; }
bool SignalPending() { return hangupSeen != 0 || terminateSeen != 0; }
int SignalWakeDescriptor() { return wakePipe[0]; }

}  // namespace quorlin
