#include "platform/console/terminal_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace quorlin {

TerminalClaim ClaimTerminal(int descriptor) {
  TerminalClaim claim;
  const char* name = ttyname(descriptor);
  claim.terminal = name != nullptr ? name : "the terminal on descriptor " + std::to_string(descriptor);
  // Opened anew, never dup'd: a lock on the inherited open file would be every node's.
  // Non-blocking, so that a serial terminal without carrier does not hold the open up.
  const std::string reopened = "/proc/self/fd/" + std::to_string(descriptor);
  UniqueFd file(open(reopened.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!file && name != nullptr) file.Reset(open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!file) return claim;
  int locked;
  while ((locked = flock(file.Get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked == 0) {
    claim.outcome = TerminalClaim::Outcome::kClaimed;
    claim.held = std::move(file);
  } else if (errno == EWOULDBLOCK) {
    claim.outcome = TerminalClaim::Outcome::kHeldByAnotherNode;
  }
  return claim;
}

}  // namespace quorlin
