// Runs the real dsz against lrzsz's receiver over a socketpair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "doubles/temp_dir.h"

namespace {

// Finish starts this limit anew for each child, so SendOnce, which waits for two children in turn,
// can take up to 120 seconds.
constexpr int kTimeoutMs = 60000;

using quorlin::testing::ReadFile;
using quorlin::testing::TempDir;

constexpr char kTempPrefix[] = "quorlin_dsz_";

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The descriptor lets poll wait for the process to end with a time limit, which waitpid does not
// offer. Finish closes it and reaps the process, so a Child is finished exactly once.
struct Child {
  pid_t pid = -1;
  int pidFd = -1;
};

// Starts argv in directory with the given standard descriptors.
Child Start(const std::vector<std::string>& arguments, const std::string& directory,
            int in, int out, int err) {
  // These pointers refer to the caller's strings, which stay alive through the fork; the child
  // execs from its own copy of them.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    // The child leaves with _exit so that it neither runs the test program's exit handlers nor
    // flushes its copied buffers. Status 125 means the directory could not be entered, 126 that
    // the program could not be run.
    if (chdir(directory.c_str()) != 0) _exit(125);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Keeps the child from holding other ends of the line or pipes, which would hide an end of
    // file from whoever reads them.
    close_range(3, ~0U, 0);
    // An ignored SIGPIPE would survive the exec, so the default is put back for the program under
    // test.
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(126);
  }
  EXPECT_GT(child.pid, 0);
  child.pidFd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
  EXPECT_GE(child.pidFd, 0);
  return child;
}

// The exit status, or nothing after killing a child that ran past the deadline.
std::optional<int> Finish(Child& child) {
  // A pidfd becomes readable when its process ends. A timeout gives 0 and an error -1, and both
  // lead to the kill.
  pollfd watch{child.pidFd, POLLIN, 0};
  const bool ended = poll(&watch, 1, kTimeoutMs) == 1;
  if (!ended) kill(child.pid, SIGKILL);
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.pidFd);
  // Death by a signal also gives nothing, which compares unequal to every expected status, 0
  // included.
  if (!ended || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// Reads until end of file, so the caller must first close its own copy of the pipe's write end or
// this never returns.
std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, buffer + got);
  return text;
}

std::string Receiver() {
  for (const char* path : {"/usr/bin/rz", "/usr/bin/lrz"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// Every byte value, and runs that mean something to ZModem or a modem.
std::string TestLog() {
  std::string bytes;
  // 40 rounds of 256 values make 10240 bytes, before the special runs are added.
  for (int round = 0; round < 40; ++round) {
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  }
  // The literal is split after \x18 because the B that follows would otherwise be read as another
  // hex digit. The length is taken from sizeof, less the terminating null.
  static const char kMeaningful[] = "rz\r**\x18" "B00000000000000\r\n\x18\x18\x18\x18\x18+++ATH0\r\x11\x13\xff\xff";
  bytes.append(kMeaningful, sizeof kMeaningful - 1);
  return bytes;
}

struct Transfer {
  std::optional<int> senderStatus;
  std::optional<int> receiverStatus;
  std::string diagnostics;
};

// One "dsz sz quorlin.log" from sendDir to rz in receiveDir over a socketpair.
Transfer SendOnce(const std::string& receiver, const std::string& sendDir,
                  const std::string& receiveDir) {
  // The error logs get a directory of their own, because the test expects the receive directory to
  // hold just the one file.
  TempDir logDir(kTempPrefix);
  int line[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
  const int senderErr = open((logDir.path + "/dsz.err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const int receiverErr = open((logDir.path + "/rz.err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  Child sender = Start({DSZ_EXE, "sz", "quorlin.log"}, sendDir, line[0], line[0], senderErr);
  Child receiving = Start({receiver, "-q"}, receiveDir, line[1], line[1], receiverErr);
  // With the parent's copies closed, each program sees the line end when the other one leaves.
  close(line[0]);
  close(line[1]);
  close(senderErr);
  close(receiverErr);
  Transfer transfer;
  transfer.senderStatus = Finish(sender);
  transfer.receiverStatus = Finish(receiving);
  transfer.diagnostics = "dsz said: " + ReadFile(logDir.path + "/dsz.err") +
                         "\nrz said: " + ReadFile(logDir.path + "/rz.err");
  return transfer;
}

TEST(Dsz, SendsTheFileNamedForDosToARealReceiver) {
  const std::string receiver = Receiver();
  if (receiver.empty()) GTEST_SKIP() << "lrzsz's rz is not installed";
  TempDir sendDir(kTempPrefix);
  const std::string log = TestLog();
  WriteFile(sendDir.path + "/Quorlin.Log", log);

  // lrzsz's sz and rz, run straight against each other with nothing of ours
  // between them, now and then lose a transfer when the machine is overloaded
  // (rz reports an error near the end, skips the file and dies of SIGPIPE while
  // sz exits 0). A wrong name or option fails every attempt; such a loss does not
  // repeat three times.
  constexpr int kAttempts = 3;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // A new directory for each attempt, so that remains of a lost transfer are not counted as
    // received.
    TempDir receiveDir(kTempPrefix);
    const Transfer transfer = SendOnce(receiver, sendDir.path, receiveDir.path);
    const bool lrzszLostIt = transfer.senderStatus == 0 && transfer.receiverStatus != 0 &&
                             transfer.diagnostics.find("skipped") != std::string::npos;
    // On the third attempt a loss is no longer excused and falls through to the checks, which then
    // fail with the diagnostics.
    if (lrzszLostIt && attempt < kAttempts) continue;
    EXPECT_EQ(transfer.senderStatus, 0) << transfer.diagnostics;
    EXPECT_EQ(transfer.receiverStatus, 0) << transfer.diagnostics;
    std::vector<std::string> received;
    for (const auto& entry : std::filesystem::directory_iterator(receiveDir.path)) {
      received.push_back(entry.path().filename());
    }
    ASSERT_EQ(received.size(), 1u) << transfer.diagnostics;
    EXPECT_TRUE(received[0] == "Quorlin.Log" || received[0] == "quorlin.log") << received[0];
    EXPECT_EQ(ReadFile(receiveDir.path + "/" + received[0]), log);
    return;
  }
}

TEST(Dsz, RefusesWhatItCannotSend) {
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string stderrText;
  };
  const std::vector<Case> cases = {
      {{"sz", "quorlin.log"}, 1, "dsz: quorlin.log: file not found\n"},
      {{"sz", "present.txt", "MISSING.LOG", "sub"}, 1,
       "dsz: MISSING.LOG: file not found\ndsz: sub: file not found\n"},
      {{}, 2, "usage: dsz sz FILE...\n"},
      {{"sz"}, 2, "usage: dsz sz FILE...\n"},
      {{"rz", "quorlin.log"}, 2, "usage: dsz sz FILE...\n"},
      {{"portx", "1", "sz", "present.txt"}, 2, "usage: dsz sz FILE...\n"},
  };
  TempDir dir(kTempPrefix);
  WriteFile(dir.path + "/present.txt", "here");
  ASSERT_EQ(mkdir((dir.path + "/sub").c_str(), 0755), 0);
  for (const Case& c : cases) {
    std::vector<std::string> arguments{DSZ_EXE};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    int out[2], err[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    Child dsz = Start(arguments, dir.path, devNull, out[1], err[1]);
    close(devNull);
    close(out[1]);
    close(err[1]);
    // The output is read only after the child has ended, which works because the expected messages
    // fit easily in a pipe's buffer.
    const std::optional<int> status = Finish(dsz);
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(status, c.exitStatus);
    EXPECT_EQ(Drain(err[0]), c.stderrText);
    EXPECT_EQ(Drain(out[0]), "");  // nothing reaches the line
    close(out[0]);
    close(err[0]);
  }
}

}  // namespace
