// The node sockets: named for the door's process, leaving nothing behind however
// the door ends, and telling each side who the other is.
#include "platform/monitoring/node_socket.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "doubles/eventually.h"
#include "doubles/monitor_peer.h"
#include "doubles/other_user.h"

namespace quorlin {
namespace {

using testing::NodeSocketListens;

TEST(NodeSocket, ListensUnderItsProcessIdAndTellsWhoConnected) {
  const std::string name = NodeSocketName(getpid());
  EXPECT_EQ(name, "quorlin/" + std::to_string(getpid()));
  EXPECT_EQ(ShownSocketName(name), "@" + name);
  std::string reason;
  UniqueFd listener = ListenOnNodeSocket(name, reason);
  ASSERT_TRUE(listener) << reason;
  EXPECT_TRUE(NodeSocketListens(name));
  const UniqueFd connection = ConnectToNodeSocket(name, reason);
  ASSERT_TRUE(connection) << reason;
  // Both ends lie in this process, so the peer checks below must name the test itself whichever
  // end they ask.
  const UniqueFd accepted(accept(listener.Get(), nullptr, nullptr));
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(PeerIsTrusted(accepted.Get()));
  EXPECT_EQ(PeerProcess(accepted.Get()), getpid());
  EXPECT_TRUE(PeerIs(connection.Get(), getpid(), geteuid())) << "the door, as the monitor sees it";
  // Both parts count: the user is right here, but the process id is the parent's.
  EXPECT_FALSE(PeerIs(connection.Get(), getppid(), geteuid()));

  listener.Reset();
  EXPECT_FALSE(NodeSocketListens(name));
  EXPECT_FALSE(ConnectToNodeSocket(name, reason));
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_EQ(reason, "@" + name + ": Connection refused");
}

TEST(NodeSocket, ANameIsOneProcesssAndAKilledDoorLeavesItFree) {
  const pid_t door = fork();
  if (door == 0) {
    std::string reason;
    const UniqueFd listener = ListenOnNodeSocket(NodeSocketName(getpid()), reason);
    // Holds the listener open until the kill; the test needs a door that ends without any chance
    // to tidy up.
    pause();
    _exit(listener ? 0 : 1);
  }
  const std::string name = NodeSocketName(door);
  // The child binds in its own time, so the parent waits until the name answers before it tries to
  // take it.
  ASSERT_TRUE(testing::Eventually([&] { return NodeSocketListens(name); }));
  std::string reason;
  EXPECT_FALSE(ListenOnNodeSocket(name, reason)) << "held by the door";
  EXPECT_EQ(reason, "@" + name + ": Address already in use");
  kill(door, SIGKILL);
  // Reaping the child makes sure the process is gone and its descriptors closed before the name is
  // tried again.
  waitpid(door, nullptr, 0);
  EXPECT_FALSE(NodeSocketListens(name)) << "nothing for anyone to clear away";
  EXPECT_TRUE(ListenOnNodeSocket(name, reason)) << reason;
}

TEST(NodeSocket, AnotherUsersPeerFailsThePeerCheck) {
  if (!testing::CanBecomeOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  std::string reason;
  const UniqueFd listener = ListenOnNodeSocket(NodeSocketName(getpid()), reason);
  ASSERT_TRUE(listener) << reason;
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(testing::kOtherUser) != 0 || setuid(testing::kOtherUser) != 0) _exit(3);
    std::string why;
    // Release takes the bare descriptor from its owner, so the connection stays open as long as
    // the child lives.
    const int connection = ConnectToNodeSocket(NodeSocketName(getppid()), why).Release();
    // The door is root's here, not the user the monitor would look for.
    const bool posing = connection >= 0 && PeerIs(connection, getppid(), testing::kOtherUser);
    // The child stays, connected, while the parent asks about its peer, until it is killed.
    pause();
    _exit(connection >= 0 && !posing ? 0 : 1);
  }
  int accepted = -1;
  ASSERT_TRUE(testing::Eventually([&] { return (accepted = accept(listener.Get(), nullptr, nullptr)) >= 0; }));
  EXPECT_FALSE(PeerIsTrusted(accepted));
  // Failing the check does not hide who connected: the process id is still reported.
  EXPECT_EQ(PeerProcess(accepted), child);
  kill(child, SIGKILL);
  int status = -1;
  waitpid(child, &status, 0);
  close(accepted);
}

}  // namespace
}  // namespace quorlin
