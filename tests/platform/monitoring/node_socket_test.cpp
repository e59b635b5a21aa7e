// The node sockets' directory, the sockets themselves, what a killed door leaves,
// and who may connect.
#include "platform/monitoring/node_socket.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "doubles/eventually.h"
#include "doubles/other_user.h"
#include "doubles/temp_dir.h"

namespace quorlin {
namespace {

using testing::ReadFile;
using testing::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// A socket file left at path, as by a process killed while it listened.
void LeaveSocketFile(const std::string& path) {
  const int leftover = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(leftover, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  close(leftover);
}

pid_t GonePid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// The half-made name a door binds before it renames the socket into place.
std::string PassingPath(const std::string& directory, pid_t pid) {
  std::string path = NodeSocketPath(directory, pid);
  return path.substr(0, path.size() - 5) + ".new";
}

TEST(NodeSocket, DirectoryIsMadePrivateAndAnyOtherIsRefused) {
  TempDir scratch("quorlin-nodes-");
  const std::string made = scratch.path + "/made";
  std::string reason;
  ASSERT_TRUE(PrepareNodeDirectory(made, reason)) << reason;
  EXPECT_EQ(ModeOf(made) & 07777, 0700u);
  EXPECT_TRUE(PrepareNodeDirectory(made, reason)) << "the door's own, again: " << reason;

  mkdir((scratch.path + "/open").c_str(), 0700);
  chmod((scratch.path + "/open").c_str(), 0755);
  std::ofstream(scratch.path + "/file") << "x";
  symlink(made.c_str(), (scratch.path + "/link").c_str());
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case cases[] = {
      {"open", "open to other users (mode 755)"},
      {"file", "not a directory"},
      {"link", "not a directory"},
      {"missing/below", "No such file or directory"},
  };
  for (const Case& test : cases) {
    reason.clear();
    EXPECT_FALSE(PrepareNodeDirectory(scratch.path + "/" + test.name, reason)) << test.name;
    EXPECT_EQ(reason, scratch.path + "/" + test.name + ": " + test.reason);
  }
  if (testing::CanBecomeOtherUser()) {
    const std::string theirs = scratch.path + "/theirs";
    mkdir(theirs.c_str(), 0700);
    ASSERT_EQ(chown(theirs.c_str(), testing::kOtherUser, testing::kOtherUser), 0);
    EXPECT_FALSE(PrepareNodeDirectory(theirs, reason));
    EXPECT_EQ(reason, theirs + ": owned by another user");
  }
}

TEST(NodeSocket, ListensPrivatelyUnderItsProcessIdAndConnectsOnLongPaths) {
  TempDir scratch("quorlin-nodes-");
  // Longer than a socket address holds.
  std::string directory = scratch.path + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  std::filesystem::create_directories(directory);
  chmod(directory.c_str(), 0700);
  std::string reason;
  const int listener = ListenOnNodeSocket(directory, getpid(), reason).Release();
  ASSERT_GE(listener, 0) << reason;
  const std::string path = NodeSocketPath(directory, getpid());
  EXPECT_EQ(ModeOf(path), mode_t(S_IFSOCK | 0600));
  EXPECT_FALSE(Exists(PassingPath(directory, getpid()))) << "renamed into place";
  ASSERT_EQ(ListNodeSockets(directory).size(), 1u);
  EXPECT_EQ(ListNodeSockets(directory)[0].pid, getpid());
  const int connection = ConnectToNodeSocket(path, reason).Release();
  ASSERT_GE(connection, 0) << reason;
  const int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_TRUE(PeerIsTrusted(accepted));
  EXPECT_EQ(PeerProcess(accepted), getpid());
  close(accepted);
  close(connection);
  close(listener);
}

TEST(NodeSocket, StaleSocketsOfKilledDoorsAreRemovedAndLiveOnesKept) {
  TempDir scratch("quorlin-nodes-");
  const std::string& directory = scratch.path;
  chmod(directory.c_str(), 0700);
  std::string reason;
  const pid_t gone = GonePid();
  LeaveSocketFile(NodeSocketPath(directory, gone));
  LeaveSocketFile(PassingPath(directory, gone));
  LeaveSocketFile(NodeSocketPath(directory, getpid()));  // an earlier process of this id
  LeaveSocketFile(NodeSocketPath(directory, 1));         // a live process, but nothing listens
  const std::string otherMachine = directory + "/" + std::to_string(gone) + "@another-host.sock";
  LeaveSocketFile(otherMachine);
  std::ofstream(NodeSocketPath(directory, gone) + ".txt") << "not a socket";
  const int live = ListenOnNodeSocket(directory, getppid(), reason).Release();
  ASSERT_GE(live, 0) << reason;
  // A running door is not even asked: a process named quorlin with nothing listening.
  const pid_t door = fork();
  if (door == 0) {
    prctl(PR_SET_NAME, "quorlin");
    pause();
    _exit(0);
  }
  ASSERT_TRUE(testing::Eventually([&] { return ReadFile("/proc/" + std::to_string(door) + "/comm") == "quorlin\n"; }));
  LeaveSocketFile(NodeSocketPath(directory, door));

  RemoveStaleNodeSockets(directory);
  EXPECT_FALSE(Exists(NodeSocketPath(directory, gone)));
  EXPECT_FALSE(Exists(PassingPath(directory, gone)));
  EXPECT_FALSE(Exists(NodeSocketPath(directory, getpid())));
  EXPECT_FALSE(Exists(NodeSocketPath(directory, 1)));
  EXPECT_TRUE(Exists(otherMachine)) << "another machine's doors, sharing the door directory, are theirs to clean";
  EXPECT_TRUE(Exists(NodeSocketPath(directory, gone) + ".txt"));
  EXPECT_TRUE(Exists(NodeSocketPath(directory, getppid()))) << "a door that listens stays";
  EXPECT_TRUE(Exists(NodeSocketPath(directory, door)));
  kill(door, SIGKILL);
  waitpid(door, nullptr, 0);
  close(live);

  // Only the user's own private directory is cleaned.
  LeaveSocketFile(NodeSocketPath(directory, gone));
  chmod(directory.c_str(), 0755);
  RemoveStaleNodeSockets(directory);
  EXPECT_TRUE(Exists(NodeSocketPath(directory, gone)));
}

TEST(NodeSocket, AnotherUserCannotReachTheSocketNorPassThePeerCheck) {
  if (!testing::CanBecomeOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  TempDir scratch("quorlin-nodes-");
  chmod(scratch.path.c_str(), 0755);
  const std::string directory = scratch.path + "/nodes";
  std::string reason;
  ASSERT_TRUE(PrepareNodeDirectory(directory, reason)) << reason;
  const int listener = ListenOnNodeSocket(directory, getpid(), reason).Release();
  ASSERT_GE(listener, 0) << reason;
  const std::string path = NodeSocketPath(directory, getpid());
  EXPECT_TRUE(testing::AsOtherUser([&] {
    std::string why;
    return !ConnectToNodeSocket(path, why) && errno == EACCES;
  })) << "the directory keeps them out";

  // Were the directory and socket opened up, the peer check still holds.
  chmod(directory.c_str(), 0755);
  chmod(path.c_str(), 0666);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(testing::kOtherUser) != 0 || setuid(testing::kOtherUser) != 0) _exit(3);
    std::string why;
    const int connection = ConnectToNodeSocket(path, why).Release();
    pause();
    _exit(connection >= 0 ? 0 : 1);
  }
  int accepted = -1;
  ASSERT_TRUE(testing::Eventually([&] { return (accepted = accept(listener, nullptr, nullptr)) >= 0; }));
  EXPECT_FALSE(PeerIsTrusted(accepted));
  EXPECT_EQ(PeerProcess(accepted), child);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(accepted);
  close(listener);
}

}  // namespace
}  // namespace quorlin
