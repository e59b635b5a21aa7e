// The door in a real terminal (tmux) as the sysop's, with a caller on a pty line.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "doubles/scripted_call.h"

namespace quorlin::testing {
namespace {

std::string Run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char block[4096];
  size_t count;
  while ((count = fread(block, 1, sizeof block, pipe)) > 0) output.append(block, count);
  pclose(pipe);
  return output;
}

class TmuxSession {
 public:
  explicit TmuxSession(const std::string& command)
      : socket_("quorlin-test-" + std::to_string(getpid())) {
    Run(Tmux() + " new-session -d -x 80 -y 25 '" + command + "'");
  }
  ~TmuxSession() { Run(Tmux() + " kill-server 2>/dev/null"); }
  std::string Pane() { return Run(Tmux() + " capture-pane -p -t 0"); }
  bool WaitFor(const std::string& text, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void Keys(const std::string& keys) { Run(Tmux() + " send-keys -t 0 " + keys); }
  bool Available() { return Run("command -v tmux").find("tmux") != std::string::npos; }

 private:
  std::string Tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }
  std::string socket_;
};

// The caller's end of a pty pair whose other end the door opens as a device.
class PtyCaller {
 public:
  PtyCaller() {
    char name[128];
    openpty(&master_, &slave_, name, nullptr, nullptr);
    device = name;
  }
  ~PtyCaller() {
    close(master_);
    close(slave_);
  }
  bool ReadUntil(const std::string& text, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd watch{master_, POLLIN, 0};
      if (poll(&watch, 1, 20) <= 0) continue;
      char block[4096];
      const ssize_t count = read(master_, block, sizeof block);
      if (count > 0) received.append(block, size_t(count));
    }
    return true;
  }
  std::string device;
  std::string received;

 private:
  int master_ = -1, slave_ = -1;
};

TEST(SysopTerminal, ShowsStatusRowsAndF10ReturnsToTheBoard) {
  DoorDirectory directory;
  directory.WriteControlFile(DoorDirectory::DefaultControlLines());
  directory.WriteDropFile(DoorDirectory::DropFileLines("COM0", "1", "60"));
  TmuxSession tmux("cd " + directory.Path() + " && " + QUORLIN_EXE + "; echo EXIT=$?; sleep 30");
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(tmux.WaitFor(" 1:")) << tmux.Pane();
  const std::string pane = tmux.Pane();
  EXPECT_NE(pane.find(" Carol Jones, Springfield Il      Baud: Local              Quorlin Version 2.10"),
            std::string::npos)
      << pane;
  EXPECT_NE(pane.find(" [F7] Chat -|- [F10] Return to BBS -|- [Alt-D] Drop to DOS -|- Time Left:    60"),
            std::string::npos)
      << pane;
  for (const std::string typed : {"H", "Hi"}) {
    tmux.Keys(typed.substr(typed.size() - 1));
    ASSERT_TRUE(tmux.WaitFor(" 1: " + typed)) << tmux.Pane();
  }
  tmux.Keys("F10");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("Loading Test Board..."), std::string::npos) << tmux.Pane();
}

TEST(SysopTerminal, ChatShellAndTimeKeysDuringACallOnALine) {
  DoorDirectory directory;
  directory.WriteControlFile(DoorDirectory::DefaultControlLines());
  directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  PtyCaller caller;
  TmuxSession tmux("cd " + directory.Path() + " && SHELL=/bin/sh FOSSIL_COM1=" + caller.device + " " + QUORLIN_EXE +
                   "; echo EXIT=$?; sleep 30");
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(caller.ReadUntil(" 1: ")) << caller.received;
  ASSERT_TRUE(tmux.WaitFor("Time Left:    60")) << tmux.Pane();

  tmux.Keys("Up");
  ASSERT_TRUE(tmux.WaitFor("Time Left:    61")) << tmux.Pane();
  tmux.Keys("Down Down");
  ASSERT_TRUE(tmux.WaitFor("Time Left:    59")) << tmux.Pane();

  tmux.Keys("F7");
  ASSERT_TRUE(caller.ReadUntil("This is Sam Sysop, and we are now in CHAT mode...")) << caller.received;
  ASSERT_TRUE(tmux.WaitFor("Sam Sysop, Press [ESC] to end CHAT")) << tmux.Pane();
  tmux.Keys("h");
  ASSERT_TRUE(caller.ReadUntil("h"));
  tmux.Keys("i");
  ASSERT_TRUE(caller.ReadUntil("hi"));
  tmux.Keys("Escape");
  ASSERT_TRUE(caller.ReadUntil("You may now resume...")) << caller.received;

  tmux.Keys("M-d");
  ASSERT_TRUE(caller.ReadUntil("The SysOp has shelled to DOS, please hold...")) << caller.received;
  ASSERT_TRUE(tmux.WaitFor("Type EXIT to return...")) << tmux.Pane();
  tmux.Keys("'echo shell-ran-$((6*7))' Enter");
  ASSERT_TRUE(tmux.WaitFor("shell-ran-42")) << tmux.Pane();
  tmux.Keys("exit Enter");
  ASSERT_TRUE(caller.ReadUntil("The SysOp has returned; You may now continue...")) << caller.received;
  ASSERT_TRUE(tmux.WaitFor("Time Left:")) << tmux.Pane();

  tmux.Keys("F10");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Pane();
  EXPECT_TRUE(caller.ReadUntil("Loading Test Board..."));
  if (getenv("SHOW")) printf("%s\n---\n%s\n", caller.received.c_str(), tmux.Pane().c_str());
}

}  // namespace
}  // namespace quorlin::testing
