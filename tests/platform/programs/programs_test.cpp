#include "platform/programs/programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/scoped_variable.h"
#include "doubles/temp_dir.h"
#include "platform/line/line.h"

namespace quorlin {
namespace {

// A line over one end of a socketpair; the test plays the caller on the other end.
class SocketLine : public Line {
 public:
  SocketLine() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    lineEnd = ends[0];
    callerEnd = ends[1];
  }
  ~SocketLine() override {
    close(lineEnd);
    close(callerEnd);
  }
  bool Open(std::string&) override { return true; }
  void Close() override {}
  bool ReadAvailable(std::string&) override { return true; }
  bool Write(std::string_view) override { return true; }
  void Drain() override {}
  bool CarrierPresent() override { return true; }
  int WaitDescriptor() const override { return lineEnd; }
  ChildHandover HandToChild() override {
    events.push_back("suspend");
    return ChildHandover(lineEnd, lineEnd, [this] { events.push_back("resume"); });
  }

  void CallerSends(const std::string& bytes) {
    ASSERT_EQ(write(callerEnd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the child wrote; it has ended, so all of it is waiting already.
  std::string CallerReceives() {
    std::string received;
    char buffer[4096];
    ssize_t got;
    while ((got = recv(callerEnd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      received.append(buffer, static_cast<size_t>(got));
    }
    return received;
  }

  int lineEnd = -1;
  int callerEnd = -1;
  std::vector<std::string> events;
};

// Points one of this process's standard descriptors at a pipe for a while.
class Captured {
 public:
  explicit Captured(int fd) : target(fd) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    readEnd = ends[0];
    saved = dup(target);
    dup2(ends[1], target);
    close(ends[1]);
  }
  ~Captured() {
    Restore();
    close(readEnd);
  }
  void Restore() {
    if (saved < 0) return;
    dup2(saved, target);
    close(saved);
    saved = -1;
  }
  std::string Text() {
    Restore();
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(readEnd, buffer, sizeof buffer)) > 0) text.append(buffer, buffer + got);
    return text;
  }

 private:
  int target;
  int saved = -1;
  int readEnd = -1;
};

using testing::TempDir;

// SHELL for the length of a test.
struct ShellVariable : testing::ScopedVariable {
  explicit ShellVariable(const std::string& value) : ScopedVariable("SHELL", value.c_str()) {}
};

// The door's own signal state while children run: SIGPIPE ignored, and a signal
// blocked, which the child must not inherit.
class DoorSignalState {
 public:
  DoorSignalState() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &savedPipe);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &savedMask);
  }
  ~DoorSignalState() {
    sigaction(SIGPIPE, &savedPipe, nullptr);
    sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  }

 private:
  struct sigaction savedPipe {};
  sigset_t savedMask{};
};

std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.path + "/" + name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
  return path;
}

TEST(RunOnLine, ChildUsesTheLineForInputAndOutputOnly) {
  const int leaked = open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(leaked, 0);
  struct Case {
    std::string command;
    std::string callerSends;
    bool sysopTerminalPresent;
    std::string lineOutput;
    std::string sysopOutput;
    int exitStatus;
  };
  const std::vector<Case> cases = {
      {"printf hello", "", false, "hello", "", 0},
      {"head -c 3", "abc", false, "abc", "", 0},
      {"echo err >&2; printf out", "", false, "out", "", 0},
      {"echo err >&2; printf out", "", true, "out", "err\n", 0},
      {"printf '\\000\\377\\r\\n'", "", false, std::string("\0\xff\r\n", 4), "", 0},
      {"exit 7", "", false, "", "", 7},
      {"no_such_command_for_quorlin_tests", "", false, "", "", 127},
      {"kill -PIPE $$", "", false, "", "", 128 + SIGPIPE},
      {"kill -TERM $$", "", false, "", "", 128 + SIGTERM},
      {"test ! -e /dev/fd/" + std::to_string(leaked), "", false, "", "", 0},
  };
  DoorSignalState doorSignals;
  SystemPrograms programs;
  for (const Case& c : cases) {
    SocketLine line;
    line.CallerSends(c.callerSends);
    Captured sysopTerminal(STDERR_FILENO);
    const ProgramOutcome outcome = programs.RunOnLine(c.command, &line, c.sysopTerminalPresent);
    const std::string sysopOutput = sysopTerminal.Text();
    SCOPED_TRACE("command: " + c.command);
    EXPECT_TRUE(outcome.started) << outcome.reason;
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(line.CallerReceives(), c.lineOutput);
    EXPECT_EQ(sysopOutput, c.sysopOutput);
    EXPECT_EQ(line.events, (std::vector<std::string>{"suspend", "resume"}));
  }
  close(leaked);
}

TEST(RunOnLine, WithoutALineTheChildReadsAndWritesNothing) {
  struct Case {
    std::string command;
    bool sysopTerminalPresent;
    std::string sysopOutput;
    int exitStatus;
  };
  const std::vector<Case> cases = {
      {"[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] && [ \"$(readlink /proc/$$/fd/1)\" = /dev/null ]",
       false, "", 0},
      {"cat; printf out; echo err >&2", true, "err\n", 0},
      {"cat; printf out; echo err >&2", false, "", 0},
  };
  for (const Case& c : cases) {
    Captured doorOutput(STDOUT_FILENO);
    Captured sysopTerminal(STDERR_FILENO);
    const ProgramOutcome outcome = SystemPrograms().RunOnLine(c.command, nullptr, c.sysopTerminalPresent);
    const std::string written = doorOutput.Text();
    const std::string sysopOutput = sysopTerminal.Text();
    SCOPED_TRACE("command: " + c.command);
    EXPECT_TRUE(outcome.started) << outcome.reason;
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(written, "");
    EXPECT_EQ(sysopOutput, c.sysopOutput);
  }
}

TEST(RunOnLine, ChildRunsInTheCurrentDirectory) {
  TempDir dir("quorlin_programs_");
  char* previous = getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  SocketLine line;
  const ProgramOutcome outcome = SystemPrograms().RunOnLine("pwd -P", &line, false);
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(line.CallerReceives(), dir.path + "\n");
}

TEST(RunShell, RunsTheUsersShellAndReportsHowItEnded) {
  TempDir dir("quorlin_programs_");
  struct Case {
    std::string body;
    int exitStatus;
  };
  const std::vector<Case> cases = {
      {"exit 3", 3},
      // The door ignores SIGINT and blocks SIGTERM; the shell must not inherit either.
      {"kill -INT $$", 128 + SIGINT},
      {"kill -TERM $$", 128 + SIGTERM},
  };
  DoorSignalState doorSignals;
  for (const Case& c : cases) {
    ShellVariable shell(WriteScript(dir, "shell", c.body));
    const ProgramOutcome outcome = SystemPrograms().RunShell();
    EXPECT_TRUE(outcome.started) << c.body << ": " << outcome.reason;
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << c.body;
  }
}

uint64_t IgnoredSignalsOf(const std::string& statusFile) {
  std::ifstream in(statusFile);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("SigIgn:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  ADD_FAILURE() << "no SigIgn in " << statusFile;
  return 0;
}

uint64_t Bit(int signal) { return uint64_t{1} << (signal - 1); }

TEST(RunShell, DoorIgnoresKeyboardSignalsOnlyWhileTheShellRuns) {
  TempDir dir("quorlin_programs_");
  const std::string copy = dir.path + "/door_status";
  ShellVariable shell(WriteScript(dir, "shell", "cat /proc/$PPID/status > " + copy));
  struct sigaction mine {};
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  struct sigaction saved[3];
  const int keyboard[3] = {SIGINT, SIGQUIT, SIGTSTP};
  for (int i = 0; i < 3; ++i) sigaction(keyboard[i], &mine, &saved[i]);

  const ProgramOutcome outcome = SystemPrograms().RunShell();
  const uint64_t ignoredWhileRunning = IgnoredSignalsOf(copy);
  struct sigaction after[3];
  for (int i = 0; i < 3; ++i) sigaction(keyboard[i], &saved[i], &after[i]);

  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.exitStatus, 0);
  const uint64_t keyboardBits = Bit(SIGINT) | Bit(SIGQUIT) | Bit(SIGTSTP);
  EXPECT_EQ(ignoredWhileRunning & keyboardBits, keyboardBits);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i].sa_handler, mine.sa_handler) << keyboard[i];
}

TEST(RunShell, MissingShellIsNotStartedAndTheChildStaysSilent) {
  ShellVariable shell("/nonexistent/quorlin/zsh");
  Captured out(STDOUT_FILENO);
  Captured err(STDERR_FILENO);
  const ProgramOutcome outcome = SystemPrograms().RunShell();
  const std::string written = out.Text() + err.Text();
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.reason, "cannot start /nonexistent/quorlin/zsh: No such file or directory");
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace quorlin
