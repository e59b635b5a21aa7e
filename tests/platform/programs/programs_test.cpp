#include "platform/programs/programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/eventually.h"
#include "doubles/process_state.h"
#include "doubles/quiet_line.h"
#include "doubles/scoped_variable.h"
#include "doubles/temp_dir.h"
#include "platform/line/descriptor_line.h"
#include "platform/line/line.h"
#include "platform/line/telnet_line.h"
#include "platform/time/signals.h"

namespace quorlin {
namespace {

// A line whose own reads and writes are never used here: the programs run on the
// descriptor it hands over.
using HandOverOnlyLine = testing::QuietLine;

// A line over one end of a socketpair; the test plays the caller on the other end.
class SocketLine : public HandOverOnlyLine {
 public:
  SocketLine() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    lineEnd = ends[0];
    callerEnd = ends[1];
  }
  ~SocketLine() override {
    close(lineEnd);
    if (callerEnd >= 0) close(callerEnd);
  }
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

// A line that is one descriptor the test opened, handed to the child as it is.
class DescriptorOnlyLine : public HandOverOnlyLine {
 public:
  explicit DescriptorOnlyLine(int fd) : fd_(fd) {}
  int WaitDescriptor() const override { return fd_; }
  ChildHandover HandToChild() override { return ChildHandover(fd_, fd_); }

 private:
  int fd_;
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
    const ProgramOutcome outcome = SystemPrograms().RunShell(nullptr);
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

  const ProgramOutcome outcome = SystemPrograms().RunShell(nullptr);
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
  const ProgramOutcome outcome = SystemPrograms().RunShell(nullptr);
  const std::string written = out.Text() + err.Text();
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.reason, "cannot start /nonexistent/quorlin/zsh: No such file or directory");
  EXPECT_EQ(written, "");
}

// ---- A program the door must end ----------------------------------------------------

// Short, so that a program deaf to SIGTERM is killed without the test waiting long.
constexpr int64_t kShortGraceMs = 50;

// The numbers a program wrote into a file, once it has written them all.
std::vector<pid_t> PidsWritten(const std::string& path, size_t count) {
  std::vector<pid_t> pids;
  testing::Eventually([&] {
    std::ifstream in(path);
    pids.clear();
    pid_t pid;
    while (in >> pid) pids.push_back(pid);
    return pids.size() >= count;
  });
  return pids;
}

// The exit status of a process this test forked, once it has ended; -1 when it did not end in time.
int EndOf(pid_t pid) {
  int status = -1;
  const bool ended = testing::Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What RunOnLine gave, as a process that stood in for the door wrote it.
std::string OutcomeText(const ProgramOutcome& outcome) {
  return "started " + std::to_string(outcome.started) + ", caller left " + std::to_string(outcome.callerLeft) +
         ", exit status " + std::to_string(outcome.exitStatus);
}

enum class Leaving { kHangsUp, kHangupSignal, kTerminateSignal, kQuitSignal };

// Each case runs the door's part in a process of its own: the signals' flags stay set.
TEST(RunOnLine, ACallerWhoLeavesEndsTheProgramAndWhatItStartedAtOnce) {
  TempDir dir("quorlin_programs_");
  // The program and a program it started in the background, both waiting for good.
  const std::string waits = "sleep 1000 & echo $$ $! > " + dir.path + "/pids; wait";
  const std::string deaf = "trap '' TERM; " + waits;
  struct Case {
    const char* name;
    Leaving leaving;
    std::string program;
    int exitStatus;
    bool shell = false;  // the program is the sysop's shell
  } cases[] = {
      {"the caller hangs up", Leaving::kHangsUp, waits, 128 + SIGTERM},
      {"the caller hangs up under the sysop's shell", Leaving::kHangsUp, waits, 128 + SIGTERM, true},
      {"SIGTERM under the sysop's shell", Leaving::kTerminateSignal, waits, 128 + SIGTERM, true},
      {"SIGHUP", Leaving::kHangupSignal, waits, 128 + SIGTERM},
      {"SIGTERM", Leaving::kTerminateSignal, waits, 128 + SIGTERM},
      {"SIGQUIT", Leaving::kQuitSignal, waits, 128 + SIGTERM},
      {"a program deaf to SIGTERM", Leaving::kTerminateSignal, deaf, 128 + SIGKILL},
  };
  // On a telnet line the door relays the child's bytes itself.
  for (const bool telnet : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (telnet ? ", telnet" : ""));
      unlink((dir.path + "/pids").c_str());
      ShellVariable shell(WriteScript(dir, "shell", c.program));
      SocketLine line;
      const std::string outcomePath = dir.path + "/outcome";
      const pid_t door = fork();
      ASSERT_GE(door, 0);
      if (door == 0) {
        close(line.callerEnd);
        InstallSignalHandlers();
        TelnetLine telnetLine(std::make_unique<DescriptorLine>(line.lineEnd, line.lineEnd), TelnetRole::kBoardSession);
        std::string reason;
        if (telnet && !telnetLine.Open(reason)) _exit(3);
        Line* used = telnet ? static_cast<Line*>(&telnetLine) : &line;
        SystemPrograms programs(kShortGraceMs);
        const ProgramOutcome outcome = c.shell ? programs.RunShell(used) : programs.RunOnLine(c.program, used, false);
        std::ofstream(outcomePath) << OutcomeText(outcome);
        _exit(0);
      }
      const std::vector<pid_t> pids = PidsWritten(dir.path + "/pids", 2);
      ASSERT_EQ(pids.size(), 2u);
      switch (c.leaving) {
        case Leaving::kHangsUp: close(line.callerEnd); line.callerEnd = -1; break;
        case Leaving::kHangupSignal: kill(door, SIGHUP); break;
        case Leaving::kTerminateSignal: kill(door, SIGTERM); break;
        case Leaving::kQuitSignal: kill(door, SIGQUIT); break;
      }
      ASSERT_EQ(EndOf(door), 0) << "the door waited on for its program";
      std::ifstream written(outcomePath);
      std::string outcome;
      std::getline(written, outcome);
      EXPECT_EQ(outcome, "started 1, caller left 1, exit status " + std::to_string(c.exitStatus));
      for (const pid_t pid : pids) EXPECT_TRUE(testing::Eventually([&] { return testing::ProcessEnded(pid); })) << pid;
    }
  }
}

// A program that would never end (a sender writing to a receiver that stopped
// reading) is ended with what it started when the caller's time runs out.
TEST(RunOnLine, TheCallersTimeRunningOutEndsTheProgramAndWhatItStarted) {
  TempDir dir("quorlin_programs_");
  const std::string pidsPath = dir.path + "/pids";
  const std::string waits = "sleep 1000 & echo $$ $! > " + pidsPath + "; wait";
  // Writing to a caller who never reads: on a telnet line the door relays the
  // bytes, and a full line must not hold it in a write.
  const std::string writes = "yes & echo $$ $! > " + pidsPath + "; wait";
  struct Case {
    const char* name;
    std::string program;
    int exitStatus;
    bool fillsTheLine = false;
  } cases[] = {
      {"a program that waits for good", waits, 128 + SIGTERM},
      {"a program deaf to SIGTERM", "trap '' TERM; " + waits, 128 + SIGKILL},
      {"a program writing to a caller who never reads", writes, 128 + SIGTERM, true},
  };
  for (const bool telnet : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (telnet ? ", telnet" : ""));
      unlink(pidsPath.c_str());
      SocketLine line;
      TelnetLine telnetLine(std::make_unique<DescriptorLine>(line.lineEnd, line.lineEnd), TelnetRole::kBoardSession);
      std::string reason;
      if (telnet) {
        ASSERT_TRUE(telnetLine.Open(reason)) << reason;
      }
      Line* used = telnet ? static_cast<Line*>(&telnetLine) : &line;
      // The time runs out once the program and its own child are both running, and
      // where the program fills the line, once the line has taken no more since the
      // door last asked.
      std::vector<pid_t> pids;
      int unreadBefore = -1;
      const TimeIsUp timeIsUp = [&] {
        std::ifstream written(pidsPath);
        pid_t pid;
        pids.clear();
        while (written >> pid) pids.push_back(pid);
        int unread = 0;
        ioctl(line.callerEnd, FIONREAD, &unread);
        const bool full = unread > 0 && unread == unreadBefore;
        unreadBefore = unread;
        return pids.size() == 2 && (!c.fillsTheLine || full);
      };
      const ProgramOutcome outcome = SystemPrograms(kShortGraceMs).RunOnLine(c.program, used, false, timeIsUp);
      EXPECT_TRUE(outcome.started);
      EXPECT_TRUE(outcome.timeUp);
      EXPECT_FALSE(outcome.callerLeft);
      EXPECT_EQ(outcome.exitStatus, c.exitStatus);
      ASSERT_EQ(pids.size(), 2u);
      for (const pid_t pid : pids) EXPECT_TRUE(testing::Eventually([&] { return testing::ProcessEnded(pid); })) << pid;
    }
  }
}

// However the door ends, the kernel ends the program it was running.
TEST(RunOnLine, ProgramEndsWhenTheDoorIsKilled) {
  TempDir dir("quorlin_programs_");
  SocketLine line;
  const pid_t door = fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    SystemPrograms().RunOnLine("echo $$ > " + dir.path + "/pids; exec sleep 1000", &line, false);
    _exit(0);
  }
  const std::vector<pid_t> pids = PidsWritten(dir.path + "/pids", 1);
  ASSERT_EQ(pids.size(), 1u);
  kill(door, SIGKILL);
  EXPECT_EQ(EndOf(door), 128 + SIGKILL);
  EXPECT_TRUE(testing::Eventually([&] { return testing::ProcessEnded(pids[0]); })) << "the program outlived the door";
}

// A door on a terminal that is its controlling terminal, in the foreground: a program
// started on that terminal runs in the foreground (a shell's job control, a sender
// reading the line), and the door has the foreground back after it.
TEST(ChildOnTerminal, ProgramHasTheForegroundWhileItRunsAndTheDoorAfter) {
  TempDir dir("quorlin_programs_");
  const std::string report = dir.path + "/report";
  // Reads a line from the terminal: a background group would be stopped here.
  const std::string readsTheTerminal = "read line; echo \"$line\" $(ps -o pgid=,tpgid= -p $$) > " + report;
  ShellVariable shell(WriteScript(dir, "shell", readsTheTerminal));
  struct Case {
    const char* name;
    bool shell;
  } cases[] = {{"the sysop's shell", true}, {"a program on the line", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(report.c_str());
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t door = fork();
    ASSERT_GE(door, 0);
    if (door == 0) {
      close(master);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      DescriptorOnlyLine terminalLine(slave);
      const ProgramOutcome outcome =
          c.shell ? SystemPrograms().RunShell(nullptr) : SystemPrograms().RunOnLine(readsTheTerminal, &terminalLine, false);
      const bool doorHasTheForeground = tcgetpgrp(STDIN_FILENO) == getpgrp();
      _exit(outcome.exitStatus == 0 && doorHasTheForeground ? 0 : 1);
    }
    close(slave);
    ASSERT_EQ(write(master, "typed\n", 6), 6);
    EXPECT_EQ(EndOf(door), 0);
    std::ifstream in(report);
    std::string typed;
    pid_t group = 0, foreground = 0;
    in >> typed >> group >> foreground;
    EXPECT_EQ(typed, "typed");
    EXPECT_NE(group, door) << "the program runs in a process group of its own";
    EXPECT_EQ(foreground, group) << "the program's group had the terminal's foreground";
    close(master);
  }
}

}  // namespace
}  // namespace quorlin
