// Letters beyond ASCII from real terminals: Debian's telnet client in a UTF-8 pane on
// a bare listener, and a CP437 terminal's bytes on a socketpair, leave the same files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "doubles/scripted_call.h"
#include "doubles/test_text.h"
#include "exe/door_process.h"
#include "exe/file_layouts.h"
#include "exe/tcp_listener.h"
#include "exe/tmux_session.h"

namespace quorlin::testing {
namespace {

// What the caller types, and how CP437 stores it: ü 81, ß E1, ö 94, ½ AB.
const std::string kTypedUtf8 = "Grüße aus Köln, ½ Preis";
const std::string kCp437 = "Gr\x81\xe1" "e aus K\x94ln, \xab Preis";
const std::vector<std::string> kCp437Characters = {"G", "r", "\x81", "\xe1", "e", " ", "a", "u", "s", " ", "K", "\x94",
                                                   "l", "n", ",", " ", "\xab", " ", "P", "r", "e", "i", "s"};
const std::vector<std::string> kUtf8Characters = {"G", "r", "ü", "ß", "e", " ", "a", "u", "s", " ", "K", "ö",
                                                  "l", "n", ",", " ", "½", " ", "P", "r", "e", "i", "s"};

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The bulletins and the log hold the message as CP437 bytes, and nothing else of it.
void ExpectTheMessageInTheFiles(const DoorDirectory& directory) {
  const Bulletin plain = ReadPlainBulletin(directory.Read("PLAIN.BUL"));
  const Bulletin ansi = ReadAnsiBulletin(directory.Read("ANSI.BUL"));
  const ActivityLog log = ReadActivityLog(directory.Read("Quorlin.Log"));
  EXPECT_EQ(plain.problem, "");
  EXPECT_EQ(ansi.problem, "");
  EXPECT_EQ(log.problem, "");
  EXPECT_EQ(plain.message.lines, std::vector<std::string>{kCp437});
  EXPECT_EQ(ansi.message.lines, std::vector<std::string>{kCp437});
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].lines, std::vector<std::string>{kCp437});
}

TEST(Letters, Utf8TelnetClientOnABareListenerTypesLettersThatReachTheFilesAsCp437) {
  if (!HaveProgram("telnet") || !HaveProgram("tmux")) GTEST_SKIP() << "telnet or tmux is not installed";
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  Listener listener;
  ASSERT_NE(listener.Port(), 0);
  TmuxSession tmux("LC_ALL=C.UTF-8 telnet 127.0.0.1 " + std::to_string(listener.Port()) + "; sleep 30", "letters");
  const int connection = listener.Accept();
  ASSERT_GE(connection, 0) << tmux.Pane();
  // As a bare listener starts it: the connection on standard input and output.
  DoorConnection door(directory.Path(), -1, [connection] {
    dup2(connection, 0);
    dup2(connection, 1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
  }, {"-l", "telnet:stdio"});
  close(connection);

  ASSERT_TRUE(tmux.WaitFor(" 1: ")) << tmux.Pane();
  ASSERT_TRUE(Eventually([&] { return !tmux.ReadsByLines(); })) << tmux.Pane();
  std::string typed;
  for (const std::string& character : kUtf8Characters) {
    ASSERT_TRUE(door.WaitUntilWaiting());
    tmux.Literal(character);
    typed += character;
    ASSERT_TRUE(tmux.WaitFor(" 1: " + typed)) << tmux.Pane();
  }
  for (const auto& [key, next] : {std::pair{"Enter", " 2: "}, {"Enter", "<Q>uit: "}}) {
    ASSERT_TRUE(door.WaitUntilWaiting());
    tmux.Keys(key);
    ASSERT_TRUE(tmux.WaitFor(next)) << tmux.Pane();
  }
  ASSERT_TRUE(door.WaitUntilWaiting());
  tmux.Literal("l");
  ASSERT_TRUE(tmux.WaitFor("Your Message Currently Reads:")) << tmux.Pane();
  ASSERT_TRUE(door.WaitUntilWaiting());
  tmux.Literal("s");
  ASSERT_TRUE(tmux.WaitFor("(Y/n): ")) << tmux.Pane();
  ASSERT_TRUE(door.WaitUntilWaiting());
  tmux.Literal("n");
  EXPECT_EQ(door.Wait(), 0);
  ASSERT_TRUE(tmux.WaitFor("Connection closed by foreign host.")) << tmux.Pane();

  // The pane shows the line as typed, then as listed.
  const std::string shown = tmux.History();
  const size_t echoed = shown.find(" 1: " + kTypedUtf8 + "\n");
  ASSERT_NE(echoed, std::string::npos) << shown;
  EXPECT_NE(shown.find(" 1: " + kTypedUtf8 + "\n", echoed + 1), std::string::npos) << shown;
  ExpectTheMessageInTheFiles(directory);
}

TEST(Letters, Cp437CallerOnASocketpairLeavesTheSameFiles) {
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  DoorProcess door(directory.Path());
  ASSERT_TRUE(door.ReadUntil(" 1: ")) << door.received;
  // Each key as a person types it, its echo (the same CP437 byte) awaited.
  for (const std::string& character : kCp437Characters) ASSERT_TRUE(door.Answer(character, character));
  ASSERT_TRUE(door.Answer("\r", " 2: ") && door.Answer("\r", "<Q>uit: ")) << Visible(door.received);
  ASSERT_TRUE(door.Answer("l", " 1: " + kCp437 + "\r\n")) << Visible(door.received);
  ASSERT_TRUE(door.Answer("s", "(Y/n): ") && door.Answer("n", "Thanks for using")) << Visible(door.received);
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.received.find(" 1: " + kCp437 + "\r\n 2: "), std::string::npos) << Visible(door.received);
  ExpectTheMessageInTheFiles(directory);
}

// The sysop's keyboard in local mode, a UTF-8 terminal: its letters are text, and the
// local screen shows the CP437 bytes it holds as their glyphs.
TEST(Letters, TheSysopsLettersShowAsTheirGlyphsOnTheLocalScreen) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  DoorDirectory directory;
  directory.WriteCallFiles("COM0", "0");
  TmuxSession tmux("cd " + directory.Path() + " && LC_ALL=C.UTF-8 " + QUORLIN_EXE + "; echo EXIT=$?; sleep 30",
                   "local-letters");
  ASSERT_TRUE(tmux.WaitFor(" 1:")) << tmux.Pane();
  tmux.Literal("Grüße, ½ ─");
  ASSERT_TRUE(tmux.WaitFor(" 1: Grüße, ½ ─")) << tmux.Pane();
  tmux.Keys("F10");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Pane();
}

}  // namespace
}  // namespace quorlin::testing
