// Nodes started from one terminal: the first to claim it draws there, the others
// leave it alone, and the claim goes with the node that held it.
#include "platform/console/terminal_claim.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorlin {
namespace {

using Outcome = TerminalClaim::Outcome;

struct Terminal {
  Terminal() { EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0); }
  ~Terminal() {
    close(master);
    close(slave);
  }
  int master = -1, slave = -1;
  char name[128] = {};
};

TEST(TerminalClaim, FirstNodeOnATerminalHoldsItUntilItGoes) {
  Terminal terminal;
  TerminalClaim first = ClaimTerminal(terminal.slave);
  ASSERT_EQ(first.outcome, Outcome::kClaimed);
  EXPECT_EQ(first.terminal, terminal.name);
  // The nodes a board starts share the one open file of the terminal they inherit.
  const int inherited = dup(terminal.slave);
  EXPECT_EQ(ClaimTerminal(inherited).outcome, Outcome::kHeldByAnotherNode);
  EXPECT_EQ(ClaimTerminal(terminal.slave).outcome, Outcome::kHeldByAnotherNode);
  first = {};
  EXPECT_EQ(ClaimTerminal(inherited).outcome, Outcome::kClaimed) << "free once the first node has gone";
  close(inherited);
}

TEST(TerminalClaim, ANodeKilledWhileDrawingLeavesTheTerminalFree) {
  Terminal terminal;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t node = fork();
  if (node == 0) {
    const TerminalClaim claim = ClaimTerminal(terminal.slave);
    [[maybe_unused]] ssize_t ignored = write(ready[1], claim.outcome == Outcome::kClaimed ? "y" : "n", 1);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  EXPECT_EQ(ClaimTerminal(terminal.slave).outcome, Outcome::kHeldByAnotherNode);
  kill(node, SIGKILL);
  waitpid(node, nullptr, 0);
  EXPECT_EQ(ClaimTerminal(terminal.slave).outcome, Outcome::kClaimed);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace quorlin
