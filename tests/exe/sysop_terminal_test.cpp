// The door in a real terminal (tmux) as the sysop's, with a caller on a pty line.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <vector>

#include "doubles/scripted_call.h"
#include "doubles/test_text.h"
#include "exe/door_clock.h"
#include "exe/door_process.h"
#include "exe/tmux_session.h"

namespace quorlin::testing {
namespace {

std::vector<std::string> PaneRows(const std::string& pane) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t end; (end = pane.find('\n', start)) != std::string::npos; start = end + 1) {
    rows.push_back(pane.substr(start, end - start));
  }
  return rows;
}

TEST(SysopTerminal, ShowsStatusRowsAndF10ReturnsToTheBoard) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  DoorDirectory directory;
  directory.WriteCallFiles("COM0", "1");
  const DoorMinuteWatch minutes;
  TmuxSession tmux("cd " + directory.Path() + " && " + QUORLIN_EXE + "; echo EXIT=$?; sleep 30", "status");
  ASSERT_TRUE(tmux.WaitFor(" 1:")) << tmux.Pane();
  const std::vector<std::string> rows = PaneRows(tmux.Pane());
  ASSERT_EQ(rows.size(), 25u) << tmux.Pane();
  EXPECT_EQ(rows[0], "Quorlin Version 2.10");
  EXPECT_EQ(rows[23], " Carol Jones, Springfield Il      Baud: Local              Quorlin Version 2.10");
  EXPECT_EQ(minutes.TimeLeftAsGiven(rows[24], 60),
            " [F7] Chat -|- [F10] Return to BBS -|- [Alt-D] Drop to DOS -|- Time Left:    60");
  // Control-file lines 7 and 8 are 15 and 1: bright white on blue (bold white where
  // the terminal has 8 colours); the greeting's first line is bright blue.
  const std::vector<std::string> coloured = PaneRows(tmux.ColouredPane());
  ASSERT_EQ(coloured.size(), 25u);
  const std::string statusColours = coloured[23].substr(0, coloured[23].find(" Carol"));
  EXPECT_NE(statusColours.find("44m"), std::string::npos) << Visible(statusColours);
  EXPECT_TRUE(statusColours.find("[97m") != std::string::npos || statusColours.find("[1m") != std::string::npos)
      << Visible(statusColours);
  const std::string titleColours = coloured[0].substr(0, coloured[0].find("Quorlin"));
  EXPECT_TRUE(titleColours.find("[94m") != std::string::npos || titleColours.find("[1m") != std::string::npos)
      << Visible(titleColours);
  for (const std::string typed : {"H", "Hi"}) {
    tmux.Keys(typed.substr(typed.size() - 1));
    ASSERT_TRUE(tmux.WaitFor(" 1: " + typed)) << tmux.Pane();
  }
  // Keys that reach the door in one write (a paste) are all kept, as the caller's are.
  tmux.Literal(" Burst of keys");
  ASSERT_TRUE(tmux.WaitFor(" 1: Hi Burst of keys")) << tmux.Pane();
  tmux.Keys("F10");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("Loading Test Board..."), std::string::npos) << tmux.Pane();
}

TEST(SysopTerminal, StartupFailureStaysOnTheTerminalAfterTheDoorEnds) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  DoorDirectory directory;
  directory.WriteControlFile(DoorDirectory::DefaultControlLines());
  TmuxSession tmux("cd " + directory.Path() + " && " + QUORLIN_EXE + "; echo EXIT=$?; sleep 30", "failure");
  ASSERT_TRUE(tmux.WaitFor("EXIT=6")) << tmux.Pane();
  const std::vector<std::string> rows = PaneRows(tmux.Pane());
  ASSERT_GE(rows.size(), 14u) << tmux.Pane();
  for (size_t row = 0; row < 4; ++row) EXPECT_EQ(rows[row], "") << "row " << row + 1;
  EXPECT_EQ(rows[4], "ERROR!");
  EXPECT_EQ(rows[5], "   Unable to open DORINFO1.DEF as specified in the configuration file!");
  EXPECT_EQ(rows[12], "   called DORINFO1.DEF.");
  EXPECT_EQ(rows[14], "   " + directory.Path() + "/DORINFO1.DEF: No such file or directory");
  EXPECT_EQ(rows[16], "EXIT=6") << "the shell goes on below the message";
}

// A local call on the sysop's terminal in tmux, the door started by command.
std::string LocalCall(const DoorDirectory& directory, const std::string& command) {
  return "cd " + directory.Path() + " && " + command + "; echo EXIT=$?; sleep 30";
}

TEST(SysopTerminal, TerminalTypesCursesCannotDriveAreDrivenAsPlainAnsiAndSaidOnce) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  DoorDirectory directory;
  directory.WriteCallFiles("COM0", "1");
  const struct Case {
    const char* setting;
    const char* notice;
  } cases[] = {
      {"env -u TERM", " TERM is not set: this terminal is driven as a plain ANSI one."},
      {"TERM=dumb", " TERM=dumb: this terminal is driven as a plain ANSI one."},
      {"TERM=no-such-terminal", " TERM=no-such-terminal: this terminal is driven as a plain ANSI one."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const DoorMinuteWatch minutes;
    TmuxSession tmux(LocalCall(directory, std::string(c.setting) + " " + QUORLIN_EXE), "plain");
    ASSERT_TRUE(tmux.WaitFor(" 1:")) << tmux.Pane();
    std::vector<std::string> rows = PaneRows(tmux.Pane());
    ASSERT_EQ(rows.size(), 25u) << tmux.Pane();
    EXPECT_EQ(rows[0], "Quorlin Version 2.10");
    EXPECT_EQ(rows[23], " Carol Jones, Springfield Il      Baud: Local              Quorlin Version 2.10");
    EXPECT_EQ(rows[24], c.notice);
    // Keys are read, and the notice gives the row back to the status line.
    tmux.Keys("H");
    ASSERT_TRUE(tmux.WaitFor(" 1: H")) << tmux.Pane();
    ASSERT_TRUE(tmux.WaitForOneOf([&] { return minutes.TimeLeft(60); })) << tmux.Pane();
    rows = PaneRows(tmux.Pane());
    EXPECT_EQ(minutes.TimeLeftAsGiven(rows[24], 60),
              " [F7] Chat -|- [F10] Return to BBS -|- [Alt-D] Drop to DOS -|- Time Left:    60");
    tmux.Keys("F10");
    ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Pane();
  }
}

TEST(SysopTerminal, WithNoTerminalDescriptionAtAllTheNodeRunsHeadlessAndSaysWhy) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // A mount namespace of its own hides the terminal descriptions from the door alone.
  if (RunCommand("unshare -m true 2>&1 && echo can") != "can\n") GTEST_SKIP() << "no mount namespace here";
  DoorDirectory directory;
  directory.WriteCallFiles("COM0", "1");
  const std::string hide =
      "for place in /etc/terminfo /lib/terminfo /usr/lib/terminfo /usr/share/terminfo; do "
      "[ -d $place ] && mount -t tmpfs none $place; done; TERM=dumb exec " + std::string(QUORLIN_EXE);
  TmuxSession tmux(LocalCall(directory, "unshare -m sh -c " + ShellQuoted(hide)), "noterm");
  ASSERT_TRUE(tmux.WaitFor("running without it")) << tmux.Pane();
  EXPECT_EQ(PaneRows(tmux.Pane())[0],
            "quorlin: the sysop's terminal cannot show the screen (TERM=dumb, and no plain ANSI terminal "
            "description is installed): running without it");
}

TEST(SysopTerminal, ATerminalSmallerThanTheScreenHasAStandingNoticeWhileItLasts) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  DoorDirectory directory;
  directory.WriteCallFiles("COM0", "1");
  TmuxSession tmux(LocalCall(directory, QUORLIN_EXE), "small");
  ASSERT_TRUE(tmux.WaitFor(" 1:")) << tmux.Pane();
  const std::string notice = " This terminal is smaller than 80 x 25: part of the node's screen is hidden.";
  tmux.Resize(78, 20);
  ASSERT_TRUE(tmux.WaitFor(notice)) << tmux.Pane();
  EXPECT_EQ(PaneRows(tmux.Pane()).back(), notice) << "on the last row the terminal shows";
  tmux.Keys("H");
  ASSERT_TRUE(tmux.WaitFor(" 1: H")) << tmux.Pane();
  EXPECT_EQ(PaneRows(tmux.Pane()).back(), notice) << "it stands while the terminal is too small";
  tmux.ResizeBack();
  ASSERT_TRUE(tmux.WaitFor("Drop to DOS")) << tmux.Pane();
  EXPECT_EQ(tmux.Pane().find("smaller than"), std::string::npos) << tmux.Pane();
  tmux.Keys("F10");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Pane();
}

// The caller's end of the line, and how the door in tmux is started on it.
class Caller : public CallerEnd {
 public:
  // The command that starts the door with this line as its caller's.
  virtual std::string DoorCommand() const = 0;
  // Takes the line once the door has started (a socket's connection).
  virtual bool Connect() { return true; }
};

// A pty pair: the door opens the other end as a serial device.
class PtyCaller : public Caller {
 public:
  PtyCaller() {
    char name[128];
    openpty(&caller_, &slave_, name, nullptr, nullptr);
    device_ = name;
  }
  ~PtyCaller() override { close(slave_); }
  std::string DoorCommand() const override { return "FOSSIL_COM1=" + device_ + " " + QUORLIN_EXE; }

 private:
  int slave_ = -1;
  std::string device_;
};

// A socket handed to the door as descriptor 3, as boards hand over a caller's
// connection: socat connects to the test and execs the door with the socket on 3.
class SocketCaller : public Caller {
 public:
  SocketCaller() : path_("/tmp/quorlin-caller-" + std::to_string(getpid()) + ".sock") {
    unlink(path_.c_str());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    listening_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(listener_, 1) == 0;
  }
  ~SocketCaller() override {
    close(listener_);
    unlink(path_.c_str());
  }
  std::string DoorCommand() const override {
    return "FOSSIL_COM1=fd:3 socat UNIX-CONNECT:" + path_ + " EXEC:" + QUORLIN_EXE + ",nofork,fdin=3,fdout=3";
  }
  bool Connect() override {
    pollfd watch{listener_, POLLIN, 0};
    if (!listening_ || poll(&watch, 1, kHungTestMs) <= 0) return false;
    caller_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return caller_ >= 0;
  }

 private:
  std::string path_;
  int listener_ = -1;
  bool listening_ = false;
};

class SysopKeysDuringACall : public ::testing::TestWithParam<std::string> {};

TEST_P(SysopKeysDuringACall, ChatShellAndTimeKeysWorkAndTheCallerCannotRaiseThem) {
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  std::unique_ptr<Caller> caller;
  if (GetParam() == "socket") {
    caller = std::make_unique<SocketCaller>();
  } else {
    caller = std::make_unique<PtyCaller>();
  }
  const DoorMinuteWatch minutes;
  TmuxSession tmux("cd " + directory.Path() + " && SHELL=/bin/sh PS1='shell> ' " + caller->DoorCommand() +
                       "; echo EXIT=$?; sleep 30",
                   "sysop");
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(caller->Connect()) << tmux.Pane();
  ASSERT_TRUE(caller->ReadUntil(" 1: ")) << caller->received;
  ASSERT_TRUE(tmux.WaitForOneOf([&] { return minutes.TimeLeft(60); })) << tmux.Pane();

  // The terminal sequences of F7, F10, Alt-D and the cursor keys, sent by the caller
  // one by one, as a terminal sends each key: the door takes each before the next.
  const pid_t door = tmux.PaneProgram();
  ASSERT_GT(door, 0) << tmux.Pane();
  constexpr const char* kAltD = "\x1b" "d";
  for (const std::string sequence : {"\x1b[18~", "\x1b[21~", kAltD, "\x1b[A", "\x1bOB"}) {
    ASSERT_TRUE(WaitUntilSleepingInPoll(door));
    const long sleeps = VoluntarySleeps(door);
    caller->Send(sequence);
    ASSERT_TRUE(Eventually([&] { return VoluntarySleeps(door) > sleeps; }));
  }
  caller->Send("x");
  ASSERT_TRUE(caller->ReadUntil("x")) << caller->received;
  EXPECT_NE(caller->received.find(" 1: x"), std::string::npos) << caller->received;
  EXPECT_EQ(tmux.Pane().find("CHAT"), std::string::npos) << tmux.Pane();
  EXPECT_NE(minutes.TimeLeftAsGiven(tmux.Pane(), 60).find("Time Left:    60"), std::string::npos) << tmux.Pane();

  tmux.Keys("Up");
  ASSERT_TRUE(tmux.WaitForOneOf([&] { return minutes.TimeLeft(61); })) << tmux.Pane();
  tmux.Keys("Down Down");
  ASSERT_TRUE(tmux.WaitForOneOf([&] { return minutes.TimeLeft(59); })) << tmux.Pane();

  tmux.Keys("F7");
  ASSERT_TRUE(caller->ReadUntil("This is Sam Sysop, and we are now in CHAT mode...")) << caller->received;
  ASSERT_TRUE(tmux.WaitFor("Sam Sysop, Press [ESC] to end CHAT")) << tmux.Pane();
  tmux.Keys("h");
  ASSERT_TRUE(caller->ReadUntil("h"));
  tmux.Keys("i");
  ASSERT_TRUE(caller->ReadUntil("i"));
  EXPECT_NE(caller->received.find("hi"), std::string::npos) << caller->received;
  caller->Send("!");
  ASSERT_TRUE(tmux.WaitFor("hi!")) << tmux.Pane();
  tmux.Literal(" Burst of keys");
  ASSERT_TRUE(caller->ReadUntil(" Burst of keys")) << caller->received;
  tmux.Keys("Escape");
  ASSERT_TRUE(caller->ReadUntil("You may now resume...")) << caller->received;

  tmux.Keys("M-d");
  ASSERT_TRUE(caller->ReadUntil("The SysOp has shelled to DOS, please hold...")) << caller->received;
  ASSERT_TRUE(tmux.WaitFor("Type EXIT to return...")) << tmux.Pane();
  // Typed once the shell asks, or the terminal echoes the keys before its prompt.
  ASSERT_TRUE(tmux.WaitFor("shell> ")) << tmux.Pane();
  tmux.Keys("'echo shell-ran-$((6*7))' Enter");
  ASSERT_TRUE(tmux.WaitFor("shell-ran-42")) << tmux.Pane();
  // The shell starts under the notice, not at the terminal's bottom row.
  const std::vector<std::string> shellRows = PaneRows(tmux.Pane());
  ASSERT_GE(shellRows.size(), 5u) << tmux.Pane();
  EXPECT_EQ(shellRows[0], "Type EXIT to return...");
  EXPECT_EQ(shellRows[2], "shell> echo shell-ran-$((6*7))");
  EXPECT_EQ(shellRows[3], "shell-ran-42");
  const DoorClockWatch shellEnd;
  tmux.Keys("exit Enter");
  ASSERT_TRUE(caller->ReadUntil("The SysOp has returned; You may now continue...")) << caller->received;
  // The screen is cleared once a second of the door's clock has passed.
  ASSERT_TRUE(caller->ReadUntil("\x0c")) << caller->received;
  EXPECT_TRUE(shellEnd.Saw(1000));
  ASSERT_TRUE(tmux.WaitFor("Time Left:")) << tmux.Pane();

  tmux.Keys("F10");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Pane();
  EXPECT_TRUE(caller->ReadUntil("Loading Test Board..."));
}

INSTANTIATE_TEST_SUITE_P(Lines, SysopKeysDuringACall, ::testing::Values("socket", "pty"));

}  // namespace
}  // namespace quorlin::testing
