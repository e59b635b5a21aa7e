// Saving the message: the colour choice and the two bulletin files, byte for byte,
// and the configuration-error screen when they cannot be written.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <set>

#include "doubles/app_calls.h"
#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

// Checks a message save from both ends: the bytes the caller is sent and the files left on disk.
// SaveCall sets the clock, drop file and control file, and keys are queued on its script before
// RunApp plays them. The results are compared with texts that AnsiBulletin and PlainBulletin build
// from literals, so a change of layout in the door must be repeated here. The failure tests plant
// old bulletins first and check that a failed save leaves them whole. Two of them run the door in
// a forked child, which has its own copy of script and clock but shares the door directory.
const std::string kBar(69, '\xcd');
// This field is 41 characters and either credits field is 28, which makes the 69 of kBar. The two
// credits fields differ only in which side carries the second blank, so neither can stand in for
// the other in a byte comparison.
const std::string kProductField = " Quorlin Version 2.10    Logoff Message  ";
const std::string kAnsiCreditsField = " (c) 2026 by Halcyron Soft  ";
const std::string kBoxCreditsField = "  (c) 2026 by Halcyron Soft ";
const std::string kDate = "07-04-2027 09:05:09";  // when the call below saves
const std::string kDefaultColor = "\x1b[1;36m";  // control line 5 "11"
const std::string kClosing = "See you next time!";

// An empty lineColor stands for no valid colour and drops the message lines altogether; the header
// and the closing stay.
std::string AnsiBulletin(const std::string& date, const std::vector<std::string>& lines,
                         const std::string& lineColor, const std::string& closing = kClosing) {
  std::string text = "\x0c\x1b[1;37m\xd5\x1b[1;37m" + kBar + "\x1b[1;37m\xb8\r\n";
  text += "\x1b[1;37m\xb3\x1b[1;33m\x1b[44m" + kProductField + "\x1b[1;33m\x1b[44m" + kAnsiCreditsField +
          "\x1b[0m\x1b[1;37m\xb3\r\n";
  text += "\x1b[1;37m\xd4" + kBar + "\xbe\r\n";
  text += "\x1b[1;36mDate: " + date + "\r\n";
  text += "\x1b[1;33mFrom: Carol Jones\r\n";
  text += "\x1b[1;32mTo:   All\r\n";
  text += "\x1b[1;35mSubj: Logoff Message\r\n";
  text += "\r\n";
  if (!lineColor.empty()) {
    for (const std::string& line : lines) text += lineColor + line + "\r\n";
  }
  // The two line breaks come after the break that ended the last message line, so two empty lines
  // stand before the closing. With the message lines left out, the header's own empty line makes
  // it three.
  return text + "\r\n\r\n\x1b[1;35m" + closing + "\r\n";
}

// Takes no colour, because the plain file carries the message lines even when the ANSI file has to
// leave them out.
std::string PlainBulletin(const std::string& date, const std::vector<std::string>& lines,
                          const std::string& closing = kClosing) {
  std::string text = "\x0c\xd5" + kBar + "\xb8\r\n";
  text += "\xb3" + kProductField + kBoxCreditsField + "\xb3\r\n";
  text += "\xd4" + kBar + "\xbe\r\n";
  text += "Date: " + date + "\r\nFrom: Carol Jones\r\nTo:   All\r\nSubj: Logoff Message\r\n\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "\r\n\r\n" + closing + "\r\n";
}

// The caller's bytes from the end of the review menu line through " Done!".
std::string SaveDialogue(const std::string& bytes) {
  // The status rows' cursor saves go first, so that a redraw in the middle of the dialogue does
  // not upset the comparison.
  const std::string clean = WithoutStatusSaves(bytes);
  const size_t from = clean.find("uit: ");
  const size_t to = clean.find(" Done!");
  // The marker can match no expected dialogue, so the caller's EXPECT_EQ fails and prints
  // everything that was sent.
  if (from == std::string::npos || to == std::string::npos) return "(no save dialogue) " + clean;
  // An ANSI caller gets a colour reset after the word: 6 bytes of " Done!" and 4 of ESC[0m make
  // 10. A plain caller's dialogue ends after the 6.
  const size_t end = clean.compare(to, 10, " Done!\x1b[0m") == 0 ? to + 10 : to + 6;
  return clean.substr(from + 5, end - from - 5);
}

// Hidden names are included, which the tests rely on, since the save's temporary files begin with
// a dot. A directory that cannot be opened gives an empty set, just like an empty one.
std::set<std::string> DirectoryEntries(const std::string& path) {
  std::set<std::string> names;
  if (DIR* directory = opendir(path.c_str())) {
    while (dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(directory);
  }
  return names;
}

// What a call with a saved message leaves behind, the log being there because the message was
// recorded. Tests compare the whole set, so a forgotten temporary file fails them.
const std::set<std::string> kDoorFiles = {"Quorlin.Ctl", "DORINFO1.DEF", "ANSI.BUL", "PLAIN.BUL", "Quorlin.Log"};

// A call in which Carol types the message lines, presses ENTER on the next line and S;
// the keys at the colour prompt and the download answer follow.
struct SaveCall {
  // controlChanges holds pairs of a control line's number, counted from 1, and its new text: {"5",
  // "12"} puts "12" into control[4]. The number must be one of the default control lines.
  explicit SaveCall(const std::string& graphics, const std::vector<std::string>& controlChanges = {}) {
    call.clock.SetTime(2027, 7, 4, 9, 5, 9);
    call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", graphics, "60"));
    std::vector<std::string> control = DoorDirectory::DefaultControlLines();
    // Stepping by two while a second element exists means that a number without its text is passed
    // over.
    for (size_t at = 0; at + 1 < controlChanges.size(); at += 2) {
      control[size_t(std::stoi(controlChanges[at]) - 1)] = controlChanges[at + 1];
    }
    call.directory.WriteControlFile(control);
  }
  // Bulletins of an earlier call that a failed save must leave whole.
  void WriteOldBulletins() const {
    call.directory.Write("ANSI.BUL", "old ansi bulletin\r\n");
    call.directory.Write("PLAIN.BUL", "old plain bulletin\r\n");
  }
  void TypeMessage(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) call.script.CallerTypes(line + "\r");
    // An empty line ends a message of fewer than 8 lines. After the eighth line the entry ends by
    // itself, and one more ENTER would reach the menu in place of the S.
    if (lines.size() < 8) call.script.Caller("\r");
    call.script.Caller("s");
  }
  ScriptedCall call;
};

// Each number is drawn in the colour it selects, so these codes are the ones the bulletin tests
// expect: 5 gives ESC[0;35m and 12 gives ESC[1;31m. The text stops right where the caller's typed
// digits are echoed.
const std::string kColorMenu =
    "\r\n\r\n\x1b[1;37mChoose your message text color ...\r\n"
    "\x1b[0;34m1  \x1b[0;32m2  \x1b[0;36m3  \x1b[0;31m4  \x1b[0;35m5  \x1b[0;33m6  \x1b[0;37m7  "
    "\x1b[1;30m8  \x1b[1;34m9  \x1b[1;32m10  \x1b[1;36m11  \x1b[1;31m12  \x1b[1;35m13  \x1b[1;33m14  "
    "\x1b[1;37m15  ";
const std::string kSavingAnsi = "\x1b[1;31m\r\n\r\nSaving your logoff message ....\x1b[1;5;35m Done!\x1b[0m";

TEST(ColorChoice, TheNumberTypedChoosesTheColourOfTheMessageLinesInTheAnsiBulletinOnly) {
  struct Case {
    const char* name;
    std::string keys;
    std::string echo;  // what the prompt shows, line break included
    std::string lineColor;
  } cases[] = {
      {"5 is magenta", "5\r", "5\r\n", "\x1b[0;35m"},
      {"8 is the dark grey the menu shows", "8\r", "8\r\n", "\x1b[1;30m"},
      {"a leading zero", "07\r", "07\r\n", "\x1b[0;37m"},
      {"a leading blank", " 7\r", " 7\r\n", "\x1b[0;37m"},
      {"15 is white", "15\r", "15\r\n", "\x1b[1;37m"},
      {"0 keeps the default of line 5", "0\r", "0\r\n", kDefaultColor},
      {"16 keeps the default", "16\r", "16\r\n", kDefaultColor},
      {"99 keeps the default", "99\r", "99\r\n", kDefaultColor},
      {"ENTER alone keeps the default", "\r", "\r\n", kDefaultColor},
      {"a blank alone keeps the default", " \r", " \r\n", kDefaultColor},
      {"a letter is refused with a bell", "a5\r", "\x07" "5\r\n", "\x1b[0;35m"},
      {"a third digit is refused with a bell", "123\r", "12\x07\r\n", "\x1b[1;31m"},
      {"backspace takes a digit back", "4\b9\r", "4\b \b9\r\n", "\x1b[1;34m"},
  };
  const std::vector<std::string> message = {"Hello there", "and goodbye"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveCall save("1");
    save.TypeMessage(message);
    save.call.script.CallerTypes(c.keys).Caller("n");
    EXPECT_EQ(save.call.RunApp(), 0);
    EXPECT_EQ(SaveDialogue(save.call.CallerBytes()), kColorMenu + c.echo + kSavingAnsi);
    EXPECT_EQ(save.call.directory.Read("ANSI.BUL"), AnsiBulletin(kDate, message, c.lineColor));
    // The plain bulletin is the same for every choice, which is the "only" in the test's name.
    EXPECT_EQ(save.call.directory.Read("PLAIN.BUL"), PlainBulletin(kDate, message));
  }
}

// The status rows are drawn over the caller's dialogue only by events: the minute's
// redraw and the sysop's keys. For an ANSI caller each drawing is enclosed in ESC[s
// and ESC[u where it interrupts the dialogue; nothing else of the save sends them.
TEST(SaveDialogue, TheCursorSavesOfTheStatusRowsStandWhereAnEventDrewThem) {
  using namespace std::string_literals;
  // A drawing shows up in the caller's bytes as this bare pair with nothing between, so its place
  // in the expected text tells when the event came.
  const std::string saves = "\x1b[s\x1b[u";
  const std::string offer = "\r\n\x1b[1;37mWould you like to download the user activity log? (Y/n): ";
  struct Case {
    const char* name;
    const char* graphics;
    // The numbers are waits in milliseconds before the key. 61000 at the colour prompt lets the
    // minute pass there. 59500 before S leaves half a second, so the minute falls within the
    // one-second pause after Done!. The sysop's key starts with a NUL byte and needs the s suffix,
    // or the string would end before it began.
    std::function<void(Script&)> keys;  // from S at the menu to the colour's ENTER
    std::string bytes;                  // from the menu's S to the download question
  } cases[] = {
      {"no event", "1", [](Script& s) { s.CallerTypes("s5\r"); }, kColorMenu + "5\r\n" + kSavingAnsi + offer},
      {"the minute passes while the colour prompt waits", "1",
       [](Script& s) { s.Caller("s").Caller("5", 61000).Caller("\r"); },
       kColorMenu + saves + "5\r\n" + kSavingAnsi + offer},
      {"the sysop adds a minute at the colour prompt", "1",
       [](Script& s) { s.Caller("s").Sysop("\0\x48"s).CallerTypes("5\r"); },
       kColorMenu + saves + "5\r\n" + kSavingAnsi + offer},
      {"the minute passes in the second after Done!", "1", [](Script& s) { s.Caller("s", 59500).CallerTypes("5\r"); },
       kColorMenu + "5\r\n" + kSavingAnsi + saves + offer},
      {"a plain caller gets none", "0", [](Script& s) { s.Caller("s", 59500); },
       "\r\n\r\n\r\nSaving your logoff message .... Done!\r\nWould you like to download the user activity log? "
       "(Y/n): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveCall save(c.graphics);
    // TypeMessage is not used here because it presses S at once, while these cases choose when S
    // comes.
    for (const std::string line : {"Hello there", ""}) save.call.script.CallerTypes(line + "\r");
    c.keys(save.call.script);
    save.call.script.Caller("n");
    EXPECT_EQ(save.call.RunApp(), 0);
    const std::string bytes = save.call.CallerBytes();
    // The raw bytes are searched, as SaveDialogue would strip the very cursor saves under test.
    const size_t from = bytes.find("uit: "), to = bytes.find("(Y/n): ");
    // Both places must exist before the arithmetic below, since npos + 5 would wrap round to a
    // small, valid-looking offset.
    ASSERT_NE(from, std::string::npos) << Visible(bytes);
    ASSERT_NE(to, std::string::npos) << Visible(bytes);
    // The 5 bytes of "uit: " are cut off and the 7 of "(Y/n): " are kept.
    EXPECT_EQ(Visible(bytes.substr(from + 5, to + 7 - from - 5)), Visible(c.bytes));
  }
}

TEST(ColorChoice, CallerWithoutAnsiGetsNoMenuAndTheBulletinTakesTheColourOfLine5) {
  struct Case {
    const char* name;
    std::string line5;
    std::string lineColor;  // empty: the message lines are left out
  } cases[] = {
      {"line 5 holds 12", "12", "\x1b[1;31m"},
      {"line 5 holds 1", "1", "\x1b[0;34m"},
      {"line 5 with blanks before it", "  9", "\x1b[1;34m"},
      {"line 5 empty", "", ""},
      {"line 5 holds 20", "20", ""},
      {"line 5 holds 0", "0", ""},
      {"line 5 holds no number", "red", ""},
  };
  const std::vector<std::string> message = {"Three lines", "of text", "here."};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveCall save("0", {"5", c.line5});
    save.TypeMessage(message);
    save.call.script.Caller("n");
    EXPECT_EQ(save.call.RunApp(), 0);
    EXPECT_EQ(SaveDialogue(save.call.CallerBytes()), "\r\n\r\n\r\nSaving your logoff message .... Done!");
    EXPECT_EQ(save.call.directory.Read("ANSI.BUL"), AnsiBulletin(kDate, message, c.lineColor));
    EXPECT_EQ(save.call.directory.Read("PLAIN.BUL"), PlainBulletin(kDate, message));
  }
}

TEST(ColorChoice, AnsiCallerWithoutAValidChoiceAndNoValidLine5GetsNoMessageLines) {
  for (const std::string line5 : {"", "20"}) {
    SCOPED_TRACE("line 5 \"" + line5 + "\"");
    SaveCall save("1", {"5", line5});
    save.TypeMessage({"Lost in colour"});
    save.call.script.CallerTypes("\r").Caller("n");
    EXPECT_EQ(save.call.RunApp(), 0);
    EXPECT_EQ(save.call.directory.Read("ANSI.BUL"), AnsiBulletin(kDate, {"Lost in colour"}, ""));
    EXPECT_EQ(save.call.directory.Read("PLAIN.BUL"), PlainBulletin(kDate, {"Lost in colour"}));
  }
}

TEST(BulletinFiles, EightFullLinesAppearWholeInBothFiles) {
  std::vector<std::string> message;
  for (char line = '1'; line <= '8'; ++line) {
    // 5 + 1 + 63 + 1 characters make the 70, and the bar at the end shows at once if the last one
    // is cut off or wrapped.
    message.push_back("Line " + std::string(1, line) + std::string(63, '.') + "|");  // 70 characters
  }
  SaveCall save("1");
  save.TypeMessage(message);
  save.call.script.CallerTypes("2\r").Caller("n");
  EXPECT_EQ(save.call.RunApp(), 0);
  EXPECT_EQ(save.call.directory.Read("ANSI.BUL"), AnsiBulletin(kDate, message, "\x1b[0;32m"));
  EXPECT_EQ(save.call.directory.Read("PLAIN.BUL"), PlainBulletin(kDate, message));
}

TEST(BulletinFiles, AnEmptyClosingLineEndsBothFilesWithAnEmptyLine) {
  SaveCall save("1", {"6", ""});
  save.TypeMessage({"No closing words"});
  save.call.script.CallerTypes("3\r").Caller("n");
  EXPECT_EQ(save.call.RunApp(), 0);
  const std::string ansi = save.call.directory.Read("ANSI.BUL");
  EXPECT_EQ(ansi, AnsiBulletin(kDate, {"No closing words"}, "\x1b[0;36m", ""));
  // Spelled out apart from the helper: the end of the message line, two empty lines, then the
  // closing's colour with nothing after it but its line break.
  EXPECT_TRUE(ansi.ends_with("No closing words\r\n\r\n\r\n\x1b[1;35m\r\n"));
  const std::string plain = save.call.directory.Read("PLAIN.BUL");
  EXPECT_EQ(plain, PlainBulletin(kDate, {"No closing words"}, ""));
  // Four line breaks in a row: the message line's own, two for the empty lines and one for the
  // empty closing.
  EXPECT_TRUE(plain.ends_with("No closing words\r\n\r\n\r\n\r\n"));
}

TEST(BulletinFiles, TheBannerLinesAreSeventyOneCharactersAndTheFieldsFillThem) {
  SaveCall save("0");
  save.TypeMessage({"x"});
  save.call.script.Caller("n");
  EXPECT_EQ(save.call.RunApp(), 0);
  // The ANSI bulletin's banner is as wide as the plain one's once its colours are left out.
  const std::regex colour("\x1b\\[[0-9;]*m");
  for (const char* name : {"PLAIN.BUL", "ANSI.BUL"}) {
    const std::string shown = std::regex_replace(save.call.directory.Read(name), colour, "");
    // Starting at 1 skips the form feed that opens either file. Each banner line is 69 characters
    // between two corners or sides, so 71. A missing line break makes end npos, and the difference
    // is then nowhere near 71.
    for (size_t line = 0, at = 1; line < 3; ++line) {
      const size_t end = shown.find("\r\n", at);
      EXPECT_EQ(end - at, 71u) << name << " banner line " << line + 1;
      at = end + 2;
    }
  }
}

TEST(BulletinFiles, EachSaveReplacesBothFilesWhole) {
  SaveCall save("1");
  // Longer than the second message on purpose, so that a file overwritten in place without being
  // cut would show the remains.
  const std::vector<std::string> first = {"A first and rather long message", "over two lines"};
  save.TypeMessage(first);
  save.call.script.CallerTypes("4\r").Caller("n");
  EXPECT_EQ(save.call.RunApp(), 0);
  EXPECT_EQ(save.call.directory.Read("ANSI.BUL"), AnsiBulletin(kDate, first, "\x1b[0;31m"));

  // The second call, in the same door directory, after the pauses of the first (1 s and 2 s).
  save.TypeMessage({"Short"});
  save.call.script.CallerTypes("\r").Caller("n");
  EXPECT_EQ(save.call.RunApp(), 0);
  // The clock goes on from the first call: 9 seconds plus pauses of 1 and 2 make 12.
  const std::string secondDate = "07-04-2027 09:05:12";
  EXPECT_EQ(save.call.directory.Read("ANSI.BUL"), AnsiBulletin(secondDate, {"Short"}, kDefaultColor));
  EXPECT_EQ(save.call.directory.Read("PLAIN.BUL"), PlainBulletin(secondDate, {"Short"}));
  EXPECT_EQ(DirectoryEntries(save.call.directory.Path()), kDoorFiles);
}

TEST(BulletinFiles, ABulletinThatIsASymbolicLinkStaysOne) {
  SaveCall save("0", {"3", "ANSI.BUL", "4", "board\\plain.txt"});
  ASSERT_EQ(mkdir("screens", 0755), 0);
  ASSERT_EQ(mkdir("board", 0755), 0);
  ASSERT_EQ(symlink("screens/logoff.ans", "ANSI.BUL"), 0);
  save.call.directory.Write("screens/logoff.ans", "old");
  save.TypeMessage({"Through the link"});
  save.call.script.Caller("n");
  EXPECT_EQ(save.call.RunApp(), 0);
  struct stat status {};
  // lstat looks at the link itself; stat would follow it and report a regular file even while the
  // link was still there.
  ASSERT_EQ(lstat("ANSI.BUL", &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(save.call.directory.Read("screens/logoff.ans"), AnsiBulletin(kDate, {"Through the link"}, kDefaultColor));
  EXPECT_EQ(save.call.directory.Read("board/plain.txt"), PlainBulletin(kDate, {"Through the link"}));
  // Any temporary file beside the link's target must be gone as well.
  EXPECT_EQ(DirectoryEntries("screens"), std::set<std::string>{"logoff.ans"});
  EXPECT_EQ(DirectoryEntries("board"), std::set<std::string>{"plain.txt"});
}


// A bulletin or the log the door could not write is found before the greeting: the
// configuration-error screen, and nothing of the caller's is lost (no word typed yet);
// the record names the file or its directory by its absolute path. A file that fails
// once the call runs is the save's failure (below).
TEST(SaveFailure, FilesThatCannotBeWrittenAreFoundBeforeTheGreeting) {
  struct Case {
    const char* name;
    std::string line3, line4;
    std::string failure;  // after "configuration error: ", @ standing for the door directory
  } cases[] = {
      {"line 3 names a directory that does not exist", "nowhere\\ANSI.BUL", "PLAIN.BUL",
       "cannot replace @/nowhere/ANSI.BUL: cannot write in its directory @/nowhere: No such file or directory"},
      {"line 4 names a directory that does not exist", "ANSI.BUL", "nowhere\\PLAIN.BUL",
       "cannot replace @/nowhere/PLAIN.BUL: cannot write in its directory @/nowhere: No such file or directory"},
      {"line 3 empty", "", "PLAIN.BUL", "no file name given"},
      {"line 4 empty", "ANSI.BUL", "", "no file name given"},
      {"line 4 names a directory", "ANSI.BUL", "screens", "cannot replace @/screens: Is a directory"},
      {"line 3 is a link into a directory that does not exist", "LINKED.BUL", "PLAIN.BUL",
       "cannot replace @/gone/away.ans: cannot write in its directory @/gone: No such file or directory"},
      {"line 3 is below a file", "PLAIN.BUL\\ANSI.BUL", "PLAIN.BUL",
       "cannot replace @/PLAIN.BUL/ANSI.BUL: cannot write in its directory @/PLAIN.BUL: Not a directory"},
      {"the log is a directory", "ANSI.BUL", "PLAIN.BUL", "cannot open @/Quorlin.Log: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveCall save("0", {"3", c.line3, "4", c.line4});
    ASSERT_EQ(mkdir("screens", 0755), 0);
    ASSERT_EQ(symlink("gone/away.ans", "LINKED.BUL"), 0);
    save.WriteOldBulletins();
    // The case's name selects its set-up, so renaming the case in the table means changing it here
    // too.
    if (std::string(c.name) == "the log is a directory") {
      ASSERT_EQ(mkdir("Quorlin.Log", 0755), 0);
    } else {
      save.call.directory.Write("Quorlin.Log", "old log");
    }
    save.call.script.Caller("\r", kAfterTheBoardsKeysMs);  // the screen's ENTER
    EXPECT_EQ(save.call.RunApp(), 0);
    EXPECT_EQ(save.call.CallerBytes(), ConfigErrorScreen()) << "no greeting: the caller has not written a word";
    // Checked even where only the other bulletin's path is bad: finding the failure must not have
    // touched the good file.
    EXPECT_EQ(save.call.directory.Read("ANSI.BUL"), "old ansi bulletin\r\n");
    EXPECT_EQ(save.call.directory.Read("PLAIN.BUL"), "old plain bulletin\r\n");
    EXPECT_TRUE(DirectoryEntries("screens").empty());
    std::string failure = c.failure;
    // Each search starts again from the front, so the loop ends only because the door directory's
    // path holds no @ of its own.
    for (size_t place; (place = failure.find('@')) != std::string::npos;) {
      failure.replace(place, 1, save.call.directory.Path());
    }
    ASSERT_EQ(save.call.systemLog.entries.size(), 1u);
    // The text before and after pins the failure at both ends, so extra words in the reason fail
    // the test as well.
    EXPECT_NE(save.call.systemLog.entries[0].line.find("; configuration error: " + failure + "; no message;"),
              std::string::npos)
        << save.call.systemLog.entries[0].line;
  }
}

TEST(SaveFailure, AFullDiskLeavesTheOldBulletinsWholeAndNoTemporaryFile) {
  // The ANSI bulletin of this message is 476 bytes and the plain one 364. A limit of 0 stops the
  // first byte, 100 falls in the second banner line, and 400 falls at the start of the message
  // line, where the plain file alone would still have fitted.
  for (const rlim_t limit : {rlim_t(0), rlim_t(100), rlim_t(400)}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    SaveCall save("1");
    save.WriteOldBulletins();
    save.TypeMessage({"This message does not fit on the disk"});
    save.call.script.CallerTypes("5\r").Caller("\r");
    // A child takes the limit because a lowered hard limit cannot be raised again without
    // privilege and would hamper the tests that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The save runs in a child whose files may not grow past the limit.
      signal(SIGXFSZ, SIG_IGN);
      // With SIGXFSZ ignored, a write past the limit fails with an error the door can handle; by
      // default the signal would end the process.
      const rlimit small{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(2);
      const int status = save.call.RunApp();
      // The caller's bytes exist only in the child's memory, so the child judges them itself and
      // passes the verdict on as its exit status. The files on disk are left for the parent to
      // check.
      const bool shown = save.call.CallerBytes().find("SYSOP ERROR:") != std::string::npos &&
                         save.call.CallerBytes().find(" Done!") == std::string::npos;
      // _exit ends the child without running destructors or going on with the parent's tests.
      _exit(status == 0 && shown ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child did not show the configuration-error screen";
    EXPECT_EQ(save.call.directory.Read("ANSI.BUL"), "old ansi bulletin\r\n");
    EXPECT_EQ(save.call.directory.Read("PLAIN.BUL"), "old plain bulletin\r\n");
    // No Quorlin.Log is expected, since a message that was not saved leaves no record there.
    EXPECT_EQ(DirectoryEntries(save.call.directory.Path()),
              (std::set<std::string>{"Quorlin.Ctl", "DORINFO1.DEF", "ANSI.BUL", "PLAIN.BUL"}));
  }
}

TEST(SaveFailure, TheNextSaveRemovesWhatAKilledSaveLeftBesideTheBulletinsAndKeepsALiveWritersFile) {
  SaveCall save("1");
  save.WriteOldBulletins();
  save.TypeMessage({"Saved at last"});
  // The keys are queued before the fork, so the killed child uses up its own copy and the parent
  // still has the full script for the second try.
  save.call.script.CallerTypes("5\r").Caller("n");
  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    // The write that crosses the file size limit raises SIGXFSZ, whose handler sends
    // SIGKILL: the save ends in the middle of the first bulletin, nothing of it after.
    signal(SIGXFSZ, [](int) { kill(getpid(), SIGKILL); });
    const rlimit small{100, 100};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(2);
    save.call.RunApp();
    // Reached only if the limit never struck; the check for SIGKILL below then fails.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_EQ(save.call.directory.Read("ANSI.BUL"), "old ansi bulletin\r\n");
  std::set<std::string> left = DirectoryEntries(save.call.directory.Path());
  for (const char* name : {"Quorlin.Ctl", "DORINFO1.DEF", "ANSI.BUL", "PLAIN.BUL"}) left.erase(name);
  // With the known files taken out, exactly one name may remain, which also makes reading
  // *left.begin() below valid.
  ASSERT_EQ(left.size(), 1u);
  // ".ANSI.BUL.<pid>@<host>.XXXXXX.tmp"
  const std::string leftover = *left.begin(), start = ".ANSI.BUL." + std::to_string(killed) + "@";
  // The 11 is the length of ".XXXXXX.tmp": a dot, 6 characters and 4 for the ending. The name must
  // be longer than that by at least one character, so that the host cut out below is not empty.
  ASSERT_TRUE(leftover.starts_with(start) && leftover.ends_with(".tmp") && leftover.size() > start.size() + 11)
      << leftover;
  const std::string host = leftover.substr(start.size(), leftover.size() - start.size() - 11);

  // A writer that still runs, in the middle of its own save of the plain bulletin.
  const pid_t live = fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    pause();
    _exit(0);
  }
  // Built in the leftover's pattern with the same host, so the two names differ in the bulletin,
  // the pid and the random part.
  const std::string liveFile = ".PLAIN.BUL." + std::to_string(live) + "@" + host + ".Ab12Cd.tmp";
  save.call.directory.Write(liveFile, "half a bulletin");
  // The same keys again, now in this process: the next call's save.
  EXPECT_EQ(save.call.RunApp(), 0);
  // The writer must stay alive until RunApp has returned, or its file would count as abandoned.
  // Keep the checks in between to EXPECT, as a failed ASSERT would return and leave the child
  // waiting.
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
  // The date is still kDate because the killed child advanced only its own copy of the clock.
  EXPECT_EQ(save.call.directory.Read("ANSI.BUL"), AnsiBulletin(kDate, {"Saved at last"}, "\x1b[0;35m"));
  EXPECT_EQ(save.call.directory.Read("PLAIN.BUL"), PlainBulletin(kDate, {"Saved at last"}));
  std::set<std::string> expected = kDoorFiles;
  expected.insert(liveFile);
  // The exact set proves both halves: the dead writer's file is gone and the live one's remains.
  EXPECT_EQ(DirectoryEntries(save.call.directory.Path()), expected);
  EXPECT_EQ(save.call.directory.Read(liveFile), "half a bulletin");
}

}  // namespace
}  // namespace quorlin::testing
