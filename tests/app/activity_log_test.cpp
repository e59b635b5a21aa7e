// The activity log Quorlin.Log, byte for byte, the download offer, and the record
// that a saved message leaves however the call ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doubles/app_calls.h"
#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

// The frame is 71 columns wide: a corner, these 69 bytes and a corner. The banner's text line has
// 69 characters between its two side bars, so a change to that text must keep its length or change
// this count.
const std::string kBar(69, '\xcd');
const std::string kStarLine = std::string(77, '*') + "\r\n";
const std::string kBanner = "\xd5" + kBar + "\xb8\r\n" +
                            "\xb3 Quorlin Version 2.10    Logoff Message    (c) 2026 by Halcyron Soft \xb3\r\n" +
                            "\xd4" + kBar + "\xbe\r\n";
// A new log starts with this header, and each record then brings a star line of its own, so the
// first record's stars follow the title line directly.
const std::string kLogHeader = kBanner + kStarLine + "User Activity Log Created from Test Board\r\n";
const std::string kQuestion = "Would you like to download the user activity log? (Y/n): ";
const std::string kFarewell =
    "\r\n\r\nThanks for leaving your words for the callers who follow you.\r\n"
    "Thanks for using this Halcyron product!\r\n ";
const std::string kPreparing = "\x0cPreparing ZModem Download of QUORLIN.LOG\r\n\x0c";
// The text stays in a literal apart from the form feed that ends kPreparing: D is a hex digit, and
// "\x0cDownload" in one literal would be read as the escape \x0cD.
const std::string kDownload = kPreparing + "Download Complete!";
// The first save ever: the sender had nothing to send.
const std::string kNoLogToDownload = kPreparing + "Sorry, there is no activity log to download yet.";
// Expected after F10 at the offer and also after 180 idle seconds there: the caller is told the
// same in both cases.
const std::string kF10Notice =
    "\x0cSorry, but a system event is occuring.\r\nPlease try using this door another time.\r\n"
    "\r\n\r\n\r\nLoading Test Board...";
const std::string kErrorScreen = ConfigErrorScreen();

// Builds the bytes one record adds to the log: 77 stars, four header lines, a blank line, then
// each message line with CR LF. Nothing closes a record, so the next one's stars come right after
// the last line's CR LF.
std::string Record(const std::string& dateTime, const std::vector<std::string>& lines) {
  std::string record = kStarLine + "Date: " + dateTime + "\r\nFrom: Carol Jones\r\nTo:   All\r\n" +
                       "Subj: Logoff Message\r\n\r\n";
  for (const std::string& line : lines) record += line + "\r\n";
  return record;
}

// Takes what follows the last occurrence of mark, so a question asked twice is cut at its second
// showing: After("a?b?c", "?") gives "c". A mark that never came gives a text that names it and
// holds all the bytes, so the comparison fails and shows what was sent.
std::string After(const std::string& bytes, const std::string& mark) {
  const size_t at = bytes.rfind(mark);
  return at == std::string::npos ? "(no \"" + mark + "\") " + bytes : bytes.substr(at + mark.size());
}

// Carol's call, started on 07-04-2027 at 09:05:09; she types the lines and ENTER on the next.
struct LogCall {
  // The clock and the drop file are set before RunApp reads them. Passing "1" for graphics changes
  // only the drop file; a test with an ANSI caller must also set graphicsAnsi, or Save leaves out
  // the key for the colour prompt.
  explicit LogCall(const std::string& graphics = "0", const std::string& minutes = "60") {
    call.clock.SetTime(2027, 7, 4, 9, 5, 9);
    call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", graphics, minutes));
  }
  Script& Type(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) call.script.CallerTypes(line + "\r");
    // A message of fewer than eight lines is ended by ENTER on an empty line. Eight lines fill the
    // message, and a ninth ENTER would be left over as a key for the next prompt.
    if (lines.size() < 8) call.script.Caller("\r");
    return call.script;
  }
  // Saves (plain callers get no colour prompt), so the next event meets the download offer.
  Script& Save(const std::vector<std::string>& lines) {
    Type(lines).Caller("s");
    // The colour prompt takes one key from an ANSI caller. Without this ENTER, the first key a
    // test scripts for the download offer would answer the colour prompt instead.
    if (graphicsAnsi) call.script.CallerTypes("\r");
    return call.script;
  }
  // Reads the file afresh at each call, so it can also be used while the call runs. A missing log
  // reads as empty, so a test that must tell the two apart asks Exists as well.
  std::string Log() const { return call.directory.Read("Quorlin.Log"); }
  ScriptedCall call;
  bool graphicsAnsi = false;
};

TEST(ActivityLog, TheFirstRecordFollowsTheCreationHeaderOnBothPaths) {
  const std::vector<std::string> message = {"First words", "in the new log"};
  {
    SCOPED_TRACE("quit path");
    LogCall log;
    // This q leaves without saving and y confirms it. The message still goes into the log, and no
    // download is offered on this path.
    log.Type(message).Caller("q").Caller("y");
    EXPECT_EQ(log.call.RunApp(), 0);
    EXPECT_EQ(log.Log(), kLogHeader + Record("07-04-2027 09:05:09", message));
    // One line break for the new log, then the farewell.
    EXPECT_EQ(After(log.call.CallerBytes(), "(Y/n)"), "\r\n" + kFarewell);
  }
  {
    SCOPED_TRACE("save path");
    LogCall log;
    log.Save(message).Caller("n");
    EXPECT_EQ(log.call.RunApp(), 0);
    // One second later than on the quit path: the record is stamped when it is written, after the
    // offer is answered, and the pause after " Done!" has moved the fake clock from 09:05:09 to
    // 09:05:10.
    EXPECT_EQ(log.Log(), kLogHeader + Record("07-04-2027 09:05:10", message));
    EXPECT_EQ(After(log.call.CallerBytes(), " Done!"), "\r\n" + kQuestion + "\r\n" + kFarewell);
  }
}

TEST(ActivityLog, TheHeaderNamesTheBoardOfControlLine2) {
  LogCall log;
  std::vector<std::string> control = DoorDirectory::DefaultControlLines();
  // Index 1 is the control file's second line. The trailing space is deliberate: the header must
  // carry the name untrimmed, with the space before its CR LF.
  control[1] = "The Lighthouse, Node 2 ";
  log.call.directory.WriteControlFile(control);
  // ENTER on the first line leaves the message empty, so the log ends up with the header alone and
  // the comparison below needs no record.
  log.call.script.Caller("\r", kAfterTheBoardsKeysMs).Caller("y");
  EXPECT_EQ(log.call.RunApp(), 0);
  EXPECT_EQ(log.Log(), kBanner + kStarLine + "User Activity Log Created from The Lighthouse, Node 2 \r\n");
}

TEST(ActivityLog, ARecordGoesAfterTheLastByteOfAnExistingLogAndAnEmptyLogStartsAfresh) {
  struct Case {
    const char* name;
    std::string before;
    // For a log that has bytes this equals before: nothing is inserted ahead of the record, not
    // even a missing line end. Only the empty log gains the creation header.
    std::string headerAfter;  // what precedes the record afterwards
    std::string lineBreak;  // sent when the log was created
  } cases[] = {
      {"a log of whole records", kLogHeader + Record("01-02-2027 03:04:05", {"old"}),
       kLogHeader + Record("01-02-2027 03:04:05", {"old"}), ""},
      {"a log without a final line end", "written by hand, no line end", "written by hand, no line end", ""},
      {"a log of one byte", "x", "x", ""},
      {"an empty log counts as missing", "", kLogHeader, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCall log;
    log.call.directory.Write("Quorlin.Log", c.before);
    log.Type({"Appended"}).Caller("q").Caller("\r");
    EXPECT_EQ(log.call.RunApp(), 0);
    // Nothing repairs the old end of the file: a log holding just "x" becomes "x" followed at once
    // by the record's 77 stars on the same line.
    EXPECT_EQ(log.Log(), c.headerAfter + Record("07-04-2027 09:05:09", {"Appended"}));
    EXPECT_EQ(After(log.call.CallerBytes(), "(Y/n)"), c.lineBreak + kFarewell);
  }
}

TEST(ActivityLog, AnEmptyMessageAddsNoRecordButAMissingLogIsCreated) {
  struct Case {
    const char* name;
    bool logBefore;
    std::string after;
  } cases[] = {
      {"no log yet", false, kLogHeader},
      {"an existing log stays as it was", true, "old log\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCall log;
    if (c.logBefore) log.call.directory.Write("Quorlin.Log", "old log\r\n");
    // The caller enters no text and confirms leaving. With no lines there is nothing to record,
    // yet the log step still runs, which is why a missing log gets its header.
    log.call.script.Caller("\r", kAfterTheBoardsKeysMs).Caller("Y");
    EXPECT_EQ(log.call.RunApp(), 0);
    EXPECT_EQ(log.Log(), c.after);
  }
}

TEST(ActivityLog, EightFullLinesAreRecordedUnwrapped) {
  std::vector<std::string> message;
  // Each line is 70 characters, 69 of one letter and a "!" that shows the end was not cut. The
  // letters run from b to i, so a lost, doubled or swapped line shows up too.
  for (int line = 1; line <= 8; ++line) message.push_back(std::string(69, char('a' + line)) + "!");
  LogCall log;
  log.Save(message).Caller("n");
  EXPECT_EQ(log.call.RunApp(), 0);
  EXPECT_EQ(log.Log(), kLogHeader + Record("07-04-2027 09:05:10", message));
}

TEST(DownloadOffer, EnterAndYDownloadNSkipsAndAnyOtherKeyAsksAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> callerKeys;
    std::vector<std::string> sysopKeys;  // pressed before the caller's keys
    // How many times the question appears in all: each key that is no answer adds one to the first
    // showing. Blank, ESC, q and LF before Y make 4 + 1 = 5, so a bare LF does not count as ENTER.
    int questions;
    bool downloads;
  } cases[] = {
      {"y", {"y"}, {}, 1, true},
      {"Y", {"Y"}, {}, 1, true},
      {"ENTER", {"\r"}, {}, 1, true},
      {"n", {"n"}, {}, 1, false},
      {"N", {"N"}, {}, 1, false},
      {"x, then n", {"x", "n"}, {}, 2, false},
      {"blank, ESC, q, LF, then Y", {" ", "\x1b", "q", "\n", "Y"}, {}, 5, true},
      {"a byte above 127, then y", {"\xb3", "y"}, {}, 2, true},
      {"the sysop's F1, then n", {"n"}, {"\0\x3b"s}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCall log;
    // No log exists before this save, so the cases that download expect the text for a missing
    // log, and every case ends with a log just created.
    log.Save({"Offer"});
    // A sysop key pressed in the pause after " Done!" is dropped; these come at the offer.
    for (const std::string& key : c.sysopKeys) log.call.script.Sysop(key, 1500);
    for (const std::string& key : c.callerKeys) log.call.script.Caller(key);
    EXPECT_EQ(log.call.RunApp(), 0);
    std::string expected = "\r\n" + kQuestion;
    for (int again = 1; again < c.questions; ++again) expected += "\r\n" + kQuestion;
    if (c.downloads) expected += kNoLogToDownload;
    // This line break comes from the creation of the log, not from the answer, which is not
    // echoed. With a log already there the farewell would follow directly.
    expected += "\r\n" + kFarewell;
    EXPECT_EQ(After(log.call.CallerBytes(), " Done!"), expected);
    EXPECT_EQ(log.call.programs.commands,
              c.downloads ? std::vector<std::string>{"dsz sz quorlin.log"} : std::vector<std::string>{});
    EXPECT_EQ(log.Log(), kLogHeader + Record("07-04-2027 09:05:10", {"Offer"}));
  }
}

TEST(DownloadOffer, AnsiCallerSeesTheQuestionInWhiteEachTimeAndTheDownloadScreens) {
  LogCall log("1");
  // Makes Save send the extra ENTER that the colour prompt takes; the "1" above only tells the
  // door that the caller has graphics.
  log.graphicsAnsi = true;
  log.Save({"Colours"}).Caller("?").Caller("y");
  EXPECT_EQ(log.call.RunApp(), 0);
  // Where a plain caller gets a form feed, an ANSI caller gets the clear and home sequences. White
  // is set again before the second question, so a repeat does not depend on the colour left behind
  // by the first.
  EXPECT_EQ(After(WithoutStatusSaves(log.call.CallerBytes()), " Done!"),
            "\x1b[0m\r\n"
            "\x1b[1;37m" + kQuestion + "\r\n\x1b[1;37m" + kQuestion +
            "\x1b[2J\x1b[H\x1b[1;33mPreparing ZModem Download of QUORLIN.LOG\r\n\x1b[0;37m"
            "\x1b[2J\x1b[H\x1b[1;37mSorry, there is no activity log to download yet."
            "\r\n"
            "\r\n\r\n\x1b[1;35mThanks for leaving your words for the callers who follow you.\r\n"
            "\x1b[1;32mThanks for using this \x1b[1;37mHalcyron \x1b[1;32mproduct!\r\n\x1b[0;36m ");
  EXPECT_EQ(log.call.programs.commands, std::vector<std::string>{"dsz sz quorlin.log"});
}

TEST(DownloadOffer, TheCallerIsToldWhetherTheLogWasSentAndTheSysopSeesTheSendersStatus) {
  struct Case {
    const char* name;
    bool logBefore;
    int senderStatus;
    std::string shown;   // after the clear that follows the sender
    std::string notice;  // on the sysop's row 23; empty: none
  } cases[] = {
      {"the sender sent the log", true, 0, "Download Complete!", ""},
      {"the sender failed", true, 1, "Download NOT completed!", "dsz sz quorlin.log ended with exit status 1"},
      {"the sender was not found", true, 127, "Download NOT completed!",
       "dsz sz quorlin.log ended with exit status 127"},
      {"the sender was killed", true, 137, "Download NOT completed!",
       "dsz sz quorlin.log ended with exit status 137"},
      {"no log yet, whatever the sender says", false, 0, "Sorry, there is no activity log to download yet.",
       "dsz sz quorlin.log ended with exit status 0; there was no Quorlin.Log yet"},
      {"no log yet and the sender failed", false, 1, "Sorry, there is no activity log to download yet.",
       "dsz sz quorlin.log ended with exit status 1; there was no Quorlin.Log yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCall log;
    // A log of the header alone lets both kinds of case share the final check: whether the header
    // was there before or is created now, the log ends as header plus one record.
    if (c.logBefore) log.call.directory.Write("Quorlin.Log", kLogHeader);
    log.call.programs.senderOutcome = {true, c.senderStatus, ""};
    std::string noticeRow, noticeColors;
    // The sysop's row is read from inside the call, a second after the y, while the verdict is up.
    log.Save({"Sent or not"}).Caller("y").Then([&] {
      noticeRow = log.call.ScreenRow(23);
      // Screen columns count from 1. Only the notice's own cells are collected, so a case without
      // a notice compares two empty strings.
      for (int column = 1; column <= int(c.notice.size()); ++column) {
        noticeColors += char(log.call.door->Screen().At(23, column).attribute);
      }
    }, 1000);
    EXPECT_EQ(log.call.RunApp(), 0);
    // The whole rest of the caller's bytes is compared, so a notice that leaked from the sysop's
    // row to the caller would fail here.
    EXPECT_EQ(After(log.call.CallerBytes(), " Done!"), "\r\n" + kQuestion + kPreparing + c.shown +
                                                       (c.logBefore ? "" : "\r\n") + kFarewell);
    EXPECT_EQ(noticeRow, Row(c.notice));
    EXPECT_EQ(noticeColors, std::string(c.notice.size(), '\x4e')) << "yellow on red, for the sysop alone";
    EXPECT_EQ(log.Log(), kLogHeader + Record("07-04-2027 09:05:10", {"Sent or not"})) << "the record goes in as before";
  }
}

// The caller's receiver reads on after the sender ends and would swallow the verdict:
// the door says it once the line has been quiet a moment, and what the receiver sent
// last is no key.
TEST(DownloadOffer, TheVerdictWaitsUntilTheReceiverHasFinished) {
  // The door looks 400 ms after the sender's end or the receiver's last byte: the line
  // has not been quiet long enough then.
  static_assert(ExternalPrograms::kReceiverQuietMs > 400);
  struct Case {
    const char* name;
    std::function<void(Script&)> receiver;  // what the receiver sends after the sender ends
  } cases[] = {
      {"a receiver that says nothing more", [](Script&) {}},
      {"the receiver's last frames", [](Script& s) { s.Caller("OO", 100).Caller("\x18\x18\x18", 200); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCall log;
    log.call.directory.Write("Quorlin.Log", kLogHeader);
    int64_t senderEndedMs = 0;
    // Notes the fake time at which the sender runs; the looks below measure from it.
    log.call.programs.whileRunning = [&] { senderEndedMs = log.call.clock.MonotonicMs(); };
    std::vector<std::pair<int64_t, bool>> verdictShown;  // fake time after the sender, verdict sent
    const auto look = [&] {
      verdictShown.emplace_back(log.call.clock.MonotonicMs() - senderEndedMs,
                                log.call.CallerBytes().find("Download Complete!") != std::string::npos);
    };
    // The receiver's bytes are scripted right after the y, so they arrive once the sender has
    // ended. In the second case the last of them comes 100 + 200 = 300 ms after that.
    c.receiver(log.Save({"Sent"}).Caller("y"));
    // Delays count from the event before: the looks come 400 and 1400 ms after the last byte, so
    // 700 and 1700 ms after the sender's end when the receiver sent its last frames.
    log.call.script.Then(look, 400).Then(look, 1000);
    EXPECT_EQ(log.call.RunApp(), 0);
    EXPECT_EQ(After(log.call.CallerBytes(), " Done!"), "\r\n" + kQuestion + kDownload + kFarewell);
    // Both looks must have run before their entries are read below; a call that ended early would
    // leave fewer than two.
    ASSERT_EQ(verdictShown.size(), 2u);
    EXPECT_FALSE(verdictShown[0].second) << "at " << verdictShown[0].first << " ms the line was not quiet long yet";
    EXPECT_TRUE(verdictShown[1].second);
    EXPECT_EQ(log.Log(), kLogHeader + Record("07-04-2027 09:05:10", {"Sent"})) << "no key of the receiver's counts";
  }
}

TEST(DownloadOffer, TheLogTheCallerDownloadsNeverHoldsTheirOwnMessage) {
  struct Case {
    const char* name;
    bool logBefore;
  } cases[] = {{"an existing log", true}, {"the first save ever: no log yet", false}};
  const std::string before = kLogHeader + Record("01-02-2027 03:04:05", {"earlier caller"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCall log;
    if (c.logBefore) log.call.directory.Write("Quorlin.Log", before);
    bool existed = false;
    std::string downloaded;
    // The log is read at the moment the sender would read it. The caller's record must not be
    // there yet: it is written only after the download is over.
    log.call.programs.whileRunning = [&] {
      existed = log.call.directory.Exists("Quorlin.Log");
      downloaded = log.Log();
    };
    log.Save({"Mine alone"}).Caller("y");
    EXPECT_EQ(log.call.RunApp(), 0);
    EXPECT_EQ(existed, c.logBefore);
    // In the first save ever there is no file to read, which gives an empty string; existed,
    // checked above, tells that from an empty log.
    EXPECT_EQ(downloaded, c.logBefore ? before : "");
    EXPECT_EQ(log.Log(), (c.logBefore ? before : kLogHeader) + Record("07-04-2027 09:05:10", {"Mine alone"}));
  }
}

TEST(SavedMessage, ReachesTheLogOnceHoweverTheCallEnds) {
  struct Case {
    const char* name;
    std::string minutes;  // the caller's time
    std::function<void(LogCall&)> end;  // what happens at the download offer
    // The time at which the record is written, which shows when the call ended. An end 500 ms
    // after " Done!" falls into the one-second pause and gives 09:05:09, one at 1500 ms gives
    // 09:05:10. Waiting 180 seconds at the offer gives 09:05:10 + 180 s = 09:08:10, and a limit of
    // one minute gives 09:05:09 + 60 s = 09:06:09.
    std::string recordTime;
    // Left empty where the caller's bytes are not compared, as when the line is hung up.
    std::string tail;  // the caller's bytes after the offer's question, when checked
  } cases[] = {
      {"the caller hangs up at the offer", "60", [](LogCall& log) { log.call.script.Hangup(1500); },
       "09:05:10", ""},
      {"the sysop presses F10 at the offer", "60",
       [](LogCall& log) { log.call.script.Sysop("\0\x44"s, 1500); }, "09:05:10", kF10Notice},
      {"the sysop presses F10 in the pause after Done!", "60",
       [](LogCall& log) { log.call.script.Sysop("\0\x44"s); }, "09:05:09", ""},
      {"the caller waits 180 seconds at the offer", "60", [](LogCall&) {}, "09:08:10", kF10Notice},
      {"the caller's time runs out at the offer", "1", [](LogCall&) {}, "09:06:09",
       "\x0cTime limit expired!  Now returning to Test Board ..."},
      {"the caller hangs up during the download", "60",
       [](LogCall& log) {
         log.call.script.Caller("y");
         log.call.programs.whileRunning = [&log] { log.call.script.hungUp = true; };
       },
       "09:05:10", ""},
      {"the caller's time runs out during a download that never ends", "1",
       [](LogCall& log) {
         log.call.script.Caller("y");
         log.call.programs.senderNeverEnds = true;
         // Moves the fake clock on while the sender runs, so that the caller's minute can run
         // down. The record's 09:05:49 is 40 seconds into the call, 20 before the full minute.
         log.call.programs.whileRunning = [&log] { log.call.clock.Advance(1000); };
       },
       "09:05:49", "\x0cPreparing ZModem Download of QUORLIN.LOG\r\n\x0cTime limit expired!  Now returning to Test Board ..."},
      {"the sysop presses F10 in the farewell's pause", "60",
       [](LogCall& log) { log.call.script.Caller("n").Sysop("\0\x44"s, 500); }, "09:05:10", ""},
      {"the caller hangs up in the farewell's pause", "60",
       [](LogCall& log) { log.call.script.Caller("n").Hangup(500); }, "09:05:10", ""},
      {"the caller hangs up in the pause after Done!", "60",
       [](LogCall& log) { log.call.script.Hangup(500); }, "09:05:09", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCall log("0", c.minutes);
    log.Save({"Not lost", "whatever happens"});
    c.end(log);
    EXPECT_EQ(log.call.RunApp(), 0);
    // The whole file is compared, so a record written twice fails as surely as a lost one. That
    // matters for the ends in the farewell's pause, which come after the offer was answered.
    EXPECT_EQ(log.Log(), kLogHeader + Record("07-04-2027 " + c.recordTime, {"Not lost", "whatever happens"}));
    if (!c.tail.empty()) {
      EXPECT_EQ(After(log.call.CallerBytes(), kQuestion), c.tail);
    }
  }
}

TEST(LogFailure, ALogThatCannotBeWrittenShowsTheErrorScreenOnBothPaths) {
  struct Case {
    const char* name;
    // Returns void because the ASSERT macros inside need it; a failed one leaves only this
    // function, not the test. The names are relative, so they must run with the call's directory
    // as the current one.
    std::function<void()> spoil;
  } spoils[] = {
      {"Quorlin.Log is a directory", [] { ASSERT_EQ(mkdir("Quorlin.Log", 0755), 0); }},
      {"Quorlin.Log is a link into a directory that does not exist",
       [] { ASSERT_EQ(symlink("gone/Quorlin.Log", "Quorlin.Log"), 0); }},
      // A FIFO would swallow the record while the caller is told it was saved.
      {"Quorlin.Log is a FIFO", [] { ASSERT_EQ(mkfifo("Quorlin.Log", 0600), 0); }},
  };
  for (const Case& c : spoils) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("quit path");
      LogCall log;
      log.call.script.Then(c.spoil);  // once the call runs: a log spoilt before is found at the start
      log.Type({"Unrecorded"}).Caller("q").Caller("y").Caller("\r");
      EXPECT_EQ(log.call.RunApp(), 0);
      // The error screen is the last thing the caller gets: neither the line break for a new log
      // nor the farewell may follow a failed write.
      EXPECT_EQ(After(log.call.CallerBytes(), "(Y/n)"), kErrorScreen);
      // The record never calls logged what the log does not hold.
      ASSERT_EQ(log.call.systemLog.entries.size(), 1u);
      EXPECT_NE(log.call.systemLog.entries[0].line.find("; message not saved, 1 line lost;"), std::string::npos)
          << log.call.systemLog.entries[0].line;
    }
    {
      SCOPED_TRACE("save path");
      LogCall log;
      log.call.script.Then(c.spoil);
      log.Save({"Unrecorded"}).Caller("n").Caller("x").Caller("\r");
      EXPECT_EQ(log.call.RunApp(), 0);
      EXPECT_EQ(After(log.call.CallerBytes(), kQuestion), kErrorScreen);
      // On the save path the bulletin is written before the log step, so the message is still in
      // PLAIN.BUL although the log could not take it.
      EXPECT_NE(log.call.directory.Read("PLAIN.BUL").find("Unrecorded\r\n"), std::string::npos);
    }
  }
}

// Another process keeps Quorlin.Log locked (a stopped node, an editor): the log step
// waits a few seconds at most, telling the sysop, and a signal that ends the call
// ends the wait at once; either way the record says who held the log.
TEST(LogLock, AHeldLogEndsTheCallWithTheErrorScreenAfterTheBoundOrAtOnceOnASignal) {
  struct Case {
    const char* name;
    bool terminate;  // SIGTERM a second into the wait
    std::string tail;
    std::string said;
  } cases[] = {
      {"held past the bound", false, kErrorScreen,
       "configuration error: cannot lock Quorlin.Log: held by HOLDER for 5 seconds"},
      {"SIGTERM meanwhile", true, "Now returning to Test Board...",
       "signal SIGTERM, then configuration error: cannot lock Quorlin.Log: held by HOLDER when the call ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCall log;
    log.call.directory.Write("Quorlin.Log", "earlier records\r\n");
    // Held through an open file of its own, as another node would hold it.
    const int other = open("Quorlin.Log", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Zeroed, so the start and length are 0 and the lock covers the whole file however far it
    // grows. An open-file lock also requires l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An open-file lock belongs to this descriptor's open file, not to the process, so it stands
    // in the way of the door's lock though both live in one process. An ordinary F_SETLK lock
    // would not conflict with another of the same process.
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0);
    // The test itself holds the lock, so the door must name this process and the test program's
    // name as the holder.
    const std::string holder = "process " + std::to_string(getpid()) + " (app_tests)";
    std::string shownWhileWaiting;
    log.Save({"Held back"}).Caller("n").Then([&] {
      shownWhileWaiting = log.call.ScreenRow(23);
      // Cuts the blanks that fill the row. On a row of blanks alone find_last_not_of gives npos,
      // npos + 1 is 0, and the whole string is erased.
      shownWhileWaiting.erase(shownWhileWaiting.find_last_not_of(' ') + 1);
      // Raised in the signals double, not as a real SIGTERM, which would reach the test program
      // itself.
      if (c.terminate) log.call.signals.terminate = true;
    }, 1000);
    log.call.script.Caller("\r");
    const int64_t before = log.call.clock.MonotonicMs();
    EXPECT_EQ(log.call.RunApp(), 0);
    // Closing the only descriptor of that open file also drops its lock.
    close(other);
    EXPECT_EQ(shownWhileWaiting, "Quorlin.Log is locked by " + holder + "; waiting up to 5 seconds");
    EXPECT_EQ(After(log.call.CallerBytes(), kQuestion), c.tail);
    // The door must not write past a lock it did not get, neither when the bound is reached nor
    // when a signal ends the wait.
    EXPECT_EQ(log.Log(), "earlier records\r\n");
    ASSERT_EQ(log.call.systemLog.entries.size(), 1u);
    std::string said = c.said;
    // The holder's text has the process number in it, known only at run time, so the table carries
    // the six letters HOLDER in its place.
    said.replace(said.find("HOLDER"), 6, holder);
    // The record says "message saved" although the log has nothing of it: the save itself was done
    // before the log step failed.
    EXPECT_NE(log.call.systemLog.entries[0].line.find(": Carol Jones; " + said + "; message saved, 1 line;"),
              std::string::npos)
        << log.call.systemLog.entries[0].line;
    // Measured on the fake clock over the whole call. With SIGTERM it must stay below the 5
    // seconds the lock wait alone could last, so the signal has to cut that wait short; otherwise
    // a minute leaves room for the wait, the pauses and the error screen.
    EXPECT_LT(log.call.clock.MonotonicMs() - before, c.terminate ? 5000 : 60000) << "the wait was not bounded";
  }
}

}  // namespace
}  // namespace quorlin::testing
