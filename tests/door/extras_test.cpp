// The ready-made routines for door programs: paging the sysop and showing a text file.
#include <gtest/gtest.h>

#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

// The s suffix keeps the leading NUL of these two-byte keys; read as plain C strings, both would
// end at the NUL and come out empty.
const std::string kF7 = "\0\x41"s, kF8 = "\0\x42"s;
const std::string kClosing = " ";  // the door's own close at the end of RunDoor
const std::string kPlainPaging = "Paging SysOp, please hold...\r\n";
const std::string kPlainNotAvailable = "\r\nSorry, the SysOp is NOT available...\r\n";
// The plain caller's screen is cleared with a form feed, so opening the chat starts with that
// byte.
const std::string kPlainChatOpening = "\x0cThis is Sam Sysop, and we are now in CHAT mode...\r\n\r\n\r\n";
const std::string kPlainChatClosing = "\r\n\r\nYou may now resume...\r\n";
const std::string kPlainChat = kPlainChatOpening + kPlainChatClosing;

// Must come before RunDoor, which starts the door from this file. The tests below pass "0" for a
// caller who gets plain text and "1" for one who gets ANSI sequences.
void UseDropFile(ScriptedCall& call, const std::string& graphics) {
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", graphics, "60"));
}

// What the caller had received at a moment of the door's waiting.
struct Sample {
  // Absolute time on the test clock; the reader subtracts the moment the page began.
  int64_t ms;
  std::string bytes;
};

// Samples every 100 ms of the door's waiting, on the test clock.
void SampleEvery100Ms(ScriptedCall& call, std::vector<Sample>& samples, int count) {
  for (int i = 0; i < count; ++i) {
    call.script.Then([&] { samples.push_back({call.clock.MonotonicMs(), call.CallerBytes()}); }, 100);
  }
}

TEST(PageSysop, RingsFiveTimesASecondApartAndGivesUpAfterFiveSeconds) {
  ScriptedCall call;
  UseDropFile(call, "0");
  std::vector<Sample> samples;
  SampleEvery100Ms(call, samples, 80);
  int64_t startedMs = 0;
  EXPECT_EQ(call.RunDoor([&](Door& door) {
    // Taken inside the door's run, so any time that start-up spends on the test clock is not
    // counted as ringing.
    startedMs = call.clock.MonotonicMs();
    door.PageSysop();
  }), 0);
  EXPECT_EQ(Visible(call.CallerBytes()),
            Visible(kPlainPaging + std::string(5, '\x07') + kPlainNotAvailable + kClosing));
  EXPECT_EQ(call.door->Screen().BellCount(), 5) << "the bell rings on both sides";
  // Without samples the loop below would check nothing and still pass.
  ASSERT_FALSE(samples.empty());
  int64_t lastWithoutNotice = -1, firstWithNotice = -1;
  for (const Sample& sample : samples) {
    const int64_t ms = sample.ms - startedMs;
    const bool notice = sample.bytes.find("NOT available") != std::string::npos;
    if (!notice) {
      lastWithoutNotice = ms;
      // Ring n comes at (n - 1) seconds.
      EXPECT_EQ(std::count(sample.bytes.begin(), sample.bytes.end(), '\x07'), std::min<int64_t>(5, (ms + 999) / 1000))
          << ms;
    } else if (firstWithNotice < 0) {
      firstWithNotice = ms;
    }
  }
  // Half a second of slack either side of the five seconds. If the notice never came,
  // firstWithNotice would still be -1 and pass the upper bound; the last comparison is the one
  // that catches it.
  EXPECT_GE(lastWithoutNotice, 4500);
  EXPECT_LE(firstWithNotice, 5500);
  EXPECT_LT(lastWithoutNotice, firstWithNotice);
}

TEST(PageSysop, OnlyTheSysopsKeyboardAnswers) {
  struct Case {
    const char* name;
    std::vector<std::string> waitingSysopKeys;  // in the keyboard before the page
    // Queued before the run, with delays in milliseconds from the step before. A key that comes
    // during a pause is acted on only after the next ring: Escape at 500 ms is seen at 1000 ms,
    // after two bells, and F8 at 3500 ms at 4000 ms, after five.
    std::function<void(ScriptedCall&)> arrange;
    // What the caller gets from the page alone; the check adds the door's close.
    std::string bytes;
  } cases[] = {
      {"a blank typed before the page answers at the first ring", {" "},
       [](ScriptedCall& c) { c.script.Sysop("\x1b"); }, kPlainPaging + "\x07" + kPlainChat},
      {"a blank during the second pause is seen at the third ring", {},
       [](ScriptedCall& c) { c.script.Sysop(" ", 1500).Sysop("\x1b", 2000); },
       kPlainPaging + "\x07\x07\x07" + kPlainChat},
      {"F7 in the chat it opens opens no other", {" "},
       [](ScriptedCall& c) { c.script.Sysop(kF7).Sysop("a").Sysop("\x1b"); },
       kPlainPaging + "\x07" + kPlainChatOpening + "a" + kPlainChatClosing},
      {"Escape during the first pause", {}, [](ScriptedCall& c) { c.script.Sysop("\x1b", 500); },
       kPlainPaging + "\x07\x07" + kPlainNotAvailable},
      {"F8 is an Escape", {}, [](ScriptedCall& c) { c.script.Sysop(kF8, 3500); },
       kPlainPaging + "\x07\x07\x07\x07\x07" + kPlainNotAvailable},
      {"another key does not answer", {}, [](ScriptedCall& c) { c.script.Sysop("x", 500); },
       kPlainPaging + "\x07\x07\x07\x07\x07" + kPlainNotAvailable},
      {"the caller's blank does not answer", {},
       [](ScriptedCall& c) {
         // One blank is already on the line when the call starts and another comes during the
         // first pause, so neither an early nor a late key of the caller may open the chat.
         c.script.callerReceived = " ";
         c.script.Caller(" ", 500);
       },
       kPlainPaging + "\x07\x07\x07\x07\x07" + kPlainNotAvailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    UseDropFile(call, "0");
    c.arrange(call);
    EXPECT_EQ(call.RunDoor([&](Door& door) {
      // Put in the keyboard once the door is running, so that start-up cannot use up the keys
      // before the page looks for them.
      for (const std::string& key : c.waitingSysopKeys) call.script.sysopKeys.push_back(key);
      door.PageSysop();
    }), 0);
    EXPECT_EQ(Visible(call.CallerBytes()), Visible(c.bytes + kClosing));
  }
}

TEST(PageSysop, AnsiCallerSeesColoursAndTheSysopAloneSeesTheHint) {
  ScriptedCall call;
  UseDropFile(call, "1");
  EXPECT_EQ(call.RunDoor([&](Door& door) { door.PageSysop(); }), 0);
  EXPECT_EQ(Visible(call.CallerBytes()),
            Visible("\x1b[s\x1b[u\x1b[1;31mPaging SysOp, please hold...\r\n\x07\x07\x07\x07\x07"
                    "\r\n\x1b[1;36mSorry, the SysOp is NOT available...\r\n "));
  // The caller's bytes above hold no hint, and the local screen has it on row 2: together they
  // show that it was written on the sysop's side alone.
  const LocalScreen& screen = call.door->Screen();
  EXPECT_EQ(screen.RowText(1), Row("Paging SysOp, please hold..."));
  EXPECT_EQ(screen.RowText(2), Row("SysOp: Press [ESC] to abort or space bar to chat;"));
  EXPECT_EQ(screen.RowText(3), Row("Sorry, the SysOp is NOT available..."));
  struct Colour {
    int column;
    // A PC text attribute, with the foreground in the low four bits: 0x0f is bright white and 0x09
    // bright blue. The columns sampled are the S of SysOp, the P of Press, the opening bracket,
    // the blank after the closing one and the final semicolon.
    uint8_t attribute;
  } colours[] = {{1, 0x0f}, {8, 0x09}, {14, 0x0f}, {19, 0x09}, {49, 0x09}};
  for (const Colour& colour : colours) {
    EXPECT_EQ(screen.At(2, colour.column).attribute, colour.attribute) << colour.column;
  }
}

// Both ends are included, and a range whose start is past its end gives an empty text.
std::string NumberedLines(int from, int to) {
  std::string text;
  for (int line = from; line <= to; ++line) text += "line " + std::to_string(line) + "\r\n";
  return text;
}

// The page prompt of a plain caller, and what follows the key that answers it.
const std::string kPlainPrompt =
    "\r\n" + std::string(79, ' ') + Erased(80) + "Press a key to view the next page;";
// The prompt is 34 characters long, so exactly that many are wiped before the listing moves to a
// new line.
const std::string kPlainAfterPrompt = Erased(34) + "\r\n";
const std::string kPlainPage = kPlainPrompt + kPlainAfterPrompt;

// Scripts a look at what the caller has when the door next waits, then the key given.
std::function<void(ScriptedCall&, std::string&)> LookThenKey(bool sysop, const std::string& key) {
  // The outer lambda copies its key because it is called after LookThenKey has returned. The look
  // is queued ahead of the key, so seen holds what the caller had while the door was still
  // waiting. It is written through a reference, so the string must live until the run ends.
  return [sysop, key](ScriptedCall& c, std::string& seen) {
    c.script.Then([&c, &seen] { seen = c.CallerBytes(); });
    if (sysop) {
      c.script.Sysop(key);
    } else {
      c.script.Caller(key);
    }
  };
}

// A page is 22 lines, and the prompt follows each full page even when nothing is left to show: 44
// lines give two prompts, 23 lines only one. At the prompt either side's key counts, while between
// lines only the sysop's S and P do.
TEST(ShowTextFile, PagesStopsAndPauses) {
  using Keys = std::function<void(ScriptedCall&, std::string&)>;
  const Keys none = [](ScriptedCall&, std::string&) {};
  const Keys callerK = [](ScriptedCall& c, std::string&) { c.script.Caller("k"); };
  struct Case {
    const char* name;
    int lines;
    bool paged, stoppable;
    std::vector<std::string> waitingSysopKeys;  // in the keyboard before the listing
    Keys keys;
    std::string shown;        // after the clear
    std::string seenInWait;   // after the clear, at the first wait; empty: not looked at
  } cases[] = {
      {"22 lines: the prompt after the last, and a key before returning", 22, true, true, {}, LookThenKey(false, "k"),
       NumberedLines(1, 22) + kPlainPage, NumberedLines(1, 22) + kPlainPrompt},
      {"23 lines", 23, true, true, {}, callerK, NumberedLines(1, 22) + kPlainPage + NumberedLines(23, 23), ""},
      {"44 lines", 44, true, false, {}, [](ScriptedCall& c, std::string&) { c.script.Caller("k").Sysop("j"); },
       NumberedLines(1, 22) + kPlainPage + NumberedLines(23, 44) + kPlainPage, ""},
      {"not paged", 30, false, true, {}, none, NumberedLines(1, 30), ""},
      {"S at the prompt stops", 30, true, true, {}, [](ScriptedCall& c, std::string&) { c.script.Caller("S"); },
       NumberedLines(1, 22) + kPlainPage, ""},
      {"s at the prompt stops", 30, true, true, {}, [](ScriptedCall& c, std::string&) { c.script.Sysop("s"); },
       NumberedLines(1, 22) + kPlainPage, ""},
      {"S at the prompt goes on when not stoppable", 30, true, false, {},
       [](ScriptedCall& c, std::string&) { c.script.Caller("S"); },
       NumberedLines(1, 22) + kPlainPage + NumberedLines(23, 30), ""},
      {"S at the sysop's keyboard stops after the line", 30, false, true, {"S"}, none, NumberedLines(1, 1), ""},
      {"s at the sysop's keyboard", 30, true, true, {"s"}, none, NumberedLines(1, 1), ""},
      {"S at the sysop's keyboard is ignored when not stoppable", 5, false, false, {"S"}, none, NumberedLines(1, 5),
       ""},
      {"P pauses until the caller's key", 5, false, false, {"P"}, LookThenKey(false, "x"), NumberedLines(1, 5),
       NumberedLines(1, 1)},
      {"p pauses until the sysop's key", 5, false, true, {"p"}, LookThenKey(true, "x"), NumberedLines(1, 5),
       NumberedLines(1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    UseDropFile(call, "0");
    call.directory.Write("LIST.TXT", NumberedLines(1, c.lines));
    std::string seen;
    c.keys(call, seen);
    size_t before = 0;
    EXPECT_EQ(call.RunDoor([&](Door& door) {
      for (const std::string& key : c.waitingSysopKeys) call.script.sysopKeys.push_back(key);
      // Everything sent up to here belongs to start-up; cutting it off leaves the listing and the
      // close.
      before = call.CallerBytes().size();
      // The file was written as LIST.TXT and is asked for in lower case, so the listing also
      // depends on the name being found whatever its case.
      door.ShowTextFile("list.txt", c.paged, c.stoppable);
      EXPECT_TRUE(call.script.pending.empty()) << "every key scripted was waited for";
    }), 0);
    EXPECT_EQ(Visible(call.CallerBytes().substr(before)), Visible("\x0c" + c.shown + kClosing));
    // A case that does not look leaves seen empty, and there is nothing to cut from it.
    if (!c.seenInWait.empty()) {
      EXPECT_EQ(Visible(seen.substr(before)), Visible("\x0c" + c.seenInWait));
    }
  }
}

TEST(ShowTextFile, IgnoresTheCallersLineDuringTheListing) {
  ScriptedCall call;
  UseDropFile(call, "0");
  call.directory.Write("LIST.TXT", NumberedLines(1, 3));
  EXPECT_EQ(call.RunDoor([&](Door& door) {
    call.script.callerReceived = "SP";
    door.ShowTextFile("LIST.TXT", false, true);
  }), 0);
  EXPECT_EQ(Visible(call.CallerBytes()), Visible("\x0c" + NumberedLines(1, 3) + kClosing));
}

TEST(ShowTextFile, AnsiCallerGetsCyanTextAndThePromptOnRow23) {
  ScriptedCall call;
  UseDropFile(call, "1");
  // One line more than a page, so that the listing has to restore its colour after the prompt and
  // go on.
  call.directory.Write("LIST.TXT", NumberedLines(1, 23));
  call.script.Caller("k");
  size_t before = 0;
  EXPECT_EQ(call.RunDoor([&](Door& door) {
    before = call.CallerBytes().size();
    door.ShowTextFile("LIST.TXT", true, true);
  }), 0);
  EXPECT_EQ(Visible(call.CallerBytes().substr(before)),
            Visible("\x1b[2J\x1b[H\x1b[s\x1b[u\x1b[0;36m" + NumberedLines(1, 22) +
                    "\x1b[23;1H\x1b[0K\x1b[0;36mPress a key to view the next page;" + Erased(34) +
                    "\r\n\x1b[0;36m" + NumberedLines(23, 23) + " "));
}

// An ANSI screen may ask the console where its cursor is: the answer it leaves behind
// is never taken for where the door's own cursor stands. Here the file asks, then moves
// to row 23: its line ends scroll the window and never step into the status rows.
TEST(ShowTextFile, AFilesOwnCursorRequestLeavesTheLocalCursorTrue) {
  ScriptedCall call;
  UseDropFile(call, "1");
  call.directory.Write("ASKS.ANS", "\x1b[6n\x1b[23;1Hlast\r\nnext\r\n");
  EXPECT_EQ(call.RunDoor([&](Door& door) {
    const LocalScreen& screen = door.Screen();
    // Copied cell by cell, attributes included, so that a scroll reaching into rows 24 and 25
    // shows even where the text stays the same.
    std::vector<Cell> statusRows;
    for (int row : {24, 25}) {
      for (int column = 1; column <= 80; ++column) statusRows.push_back(screen.At(row, column));
    }
    door.ShowTextFile("ASKS.ANS", false, false);
    const uint8_t cyan = 0x03;
    // "last" is written on row 23 and each of the two line ends scrolls the window up by one,
    // which leaves it on row 21, "next" on row 22 and the cursor on an empty row 23. The attribute
    // loop runs over the text's length, so the 0x00 of the empty row is never compared.
    const struct {
      int row;
      std::string text;
      uint8_t attribute;  // of the text's cells
    } rows[] = {{21, "last", cyan}, {22, "next", cyan}, {23, "", 0x00}};
    for (const auto& expected : rows) {
      SCOPED_TRACE(expected.row);
      EXPECT_EQ(screen.RowText(expected.row), Row(expected.text));
      for (int column = 1; column <= int(expected.text.size()); ++column) {
        EXPECT_EQ(screen.At(expected.row, column).attribute, expected.attribute) << column;
      }
    }
    std::vector<Cell> statusRowsAfter;
    for (int row : {24, 25}) {
      for (int column = 1; column <= 80; ++column) statusRowsAfter.push_back(screen.At(row, column));
    }
    EXPECT_EQ(statusRowsAfter, statusRows);
    EXPECT_EQ(screen.CursorRow(), 23);
    EXPECT_EQ(screen.CursorColumn(), 1);
  }), 0);
}

TEST(ShowTextFile, ReadsEveryKindOfLineEnd) {
  ScriptedCall call;
  UseDropFile(call, "0");
  // A lone LF, a lone CR and a CR LF each end one line. If the pair counted as two, "three" would
  // be followed by more than the one empty line expected. The last line has no end of its own and
  // is still sent with one.
  call.directory.Write("LIST.TXT", "one\ntwo\rthree\r\n\r\nlast");
  size_t before = 0;
  EXPECT_EQ(call.RunDoor([&](Door& door) {
    before = call.CallerBytes().size();
    door.ShowTextFile("LIST.TXT", false, false);
  }), 0);
  EXPECT_EQ(Visible(call.CallerBytes().substr(before)), Visible("\x0cone\r\ntwo\r\nthree\r\n\r\nlast\r\n "));
}

// A file larger than any screen to show is not read whole: the sysop is told, the
// caller sees the cleared screen alone.
TEST(ShowTextFile, AFileLargerThanTheBoundIsNotShown) {
  ScriptedCall call;
  UseDropFile(call, "0");
  // One byte past the bound is the smallest file that must be refused.
  call.directory.Write("HUGE.TXT", std::string(DoorExtras::kMostShownFileBytes + 1, 'x'));
  size_t before = 0;
  EXPECT_EQ(call.RunDoor([&](Door& door) {
    before = call.CallerBytes().size();
    door.ShowTextFile("HUGE.TXT", false, false);
    EXPECT_EQ(door.Screen().RowText(1), Row("Unable to read HUGE.TXT: larger than 1 MiB"));
  }), 0);
  EXPECT_EQ(Visible(call.CallerBytes().substr(before)), Visible("\x0c\r\n "));
}

TEST(ShowTextFile, MissingOrEmptyFileShowsNothing) {
  struct Case {
    const char* name;
    std::string fileName;
    bool writeEmpty;
  } cases[] = {{"no name", "", false}, {"missing", "NONE.TXT", false}, {"empty", "EMPTY.TXT", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    UseDropFile(call, "0");
    if (c.writeEmpty) call.directory.Write(c.fileName, "");
    std::string screenBefore, screenAfter;
    EXPECT_EQ(call.RunDoor([&](Door& door) {
      // Leaves something on both sides that a clear would wipe or follow, so that a listing which
      // clears before finding it has nothing to show would be noticed.
      door.SendText("before");
      screenBefore = ScreenText(door.Screen());
      door.ShowTextFile(c.fileName, true, true);
      screenAfter = ScreenText(door.Screen());
    }), 0);
    EXPECT_EQ(call.CallerBytes(), "before" + kClosing);
    EXPECT_EQ(screenAfter, screenBefore);
    // After the run no file of that name may be there, in the empty case as in the missing one.
    // The case without a name has nothing to look up.
    if (!c.fileName.empty()) {
      EXPECT_FALSE(call.directory.Exists(c.fileName));
    }
  }
}

// CenterText: blanks to the whole number nearest to 40 minus half the length, halves away from zero.
TEST(CenterText, PutsTheTextAboutTheMiddleOfAnEightyColumnLine) {
  struct Case {
    std::string text;
    // For "abc", 40 - 1.5 is 38.5 and rounds to 39; for 79 characters, 0.5 rounds to 1. From 80
    // characters on the result is zero or below, and no blanks are sent.
    size_t blanks;
  } cases[] = {
      {"ab", 39}, {"abc", 39}, {"abcd", 38}, {std::string(79, 'w'), 1}, {std::string(80, 'w'), 0},
      {std::string(81, 'w'), 0}, {std::string(100, 'w'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    ScriptedCall call;
    UseDropFile(call, "0");
    std::string shown;
    ASSERT_EQ(call.RunDoor([&](Door& door) {
      door.CenterText(c.text);
      // Read before the door closes, so the closing blank is not part of what is compared.
      shown = call.CallerBytes();
    }), 0);
    EXPECT_EQ(Visible(shown), Visible(std::string(c.blanks, ' ') + c.text));
  }
  ScriptedCall call;
  UseDropFile(call, "0");
  ASSERT_EQ(call.RunDoor([](Door& door) { door.CenterText(""); }), 0);
  EXPECT_EQ(call.CallerBytes(), kClosing) << "an empty text sends nothing";
}

}  // namespace
}  // namespace quorlin::testing
