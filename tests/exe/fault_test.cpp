// The real executable when things go wrong: the caller drops the line or the board
// signals at every step, the file sender is missing or fails, and the disk is full
// or a file cannot be written. The door must end cleanly through its closing path
// and leave every file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "doubles/case_name.h"
#include "doubles/eventually.h"
#include "doubles/lock_holder.h"
#include "doubles/scripted_call.h"
#include "doubles/temp_dir.h"
#include "doubles/test_text.h"
#include "exe/door_clock.h"
#include "exe/door_process.h"
#include "exe/file_layouts.h"
#include "exe/syslog_listener.h"

namespace quorlin::testing {
namespace {

const std::vector<std::string> kSavedMessage = {"one line"};

// ---- Walking the door to a step ----

struct Move {
  std::string awaited;  // text to wait for first (empty: none)
  std::string keys;     // then these keys, each once the door waits for it
  bool echoed = false;  // typed text: wait for each key's echo
};
using Walk = std::vector<Move>;

// Plays a walk; false (with what did not come) when an awaited text did not arrive.
bool Play(DoorProcess& door, const Walk& walk, std::string& missing) {
  for (const Move& move : walk) {
    if (!move.awaited.empty() && !door.ReadUntil(move.awaited)) {
      missing = "never came: " + move.awaited;
      return false;
    }
    if (move.echoed) {
      if (!door.Type(move.keys)) {
        missing = "no echo of: " + move.keys;
        return false;
      }
      continue;
    }
    for (char key : move.keys) {
      door.WaitUntilWaiting();
      door.Send(std::string(1, key));
    }
  }
  return true;
}

Walk Then(Walk walk, const Walk& more) {
  walk.insert(walk.end(), more.begin(), more.end());
  return walk;
}

Walk ToLineOne() { return {{" 1: ", ""}}; }
Walk ToMidLine() { return {{" 1: ", "half a li", true}}; }
Walk ToMenu(bool ansi) {
  return {{" 1: ", "one line", true}, {"", "\r"}, {" 2: ", "\r"}, {ansi ? ">uit: " : "<Q>uit: ", ""}};
}
Walk ToQuitQuestion() {
  return Then(ToMenu(false), {{"", "q"}, {"Do you really want to quit now? (Y/n)", ""}});
}
Walk ToColorPrompt() { return Then(ToMenu(true), {{"", "s"}, {"15  ", ""}}); }
Walk ToSaving() { return Then(ToMenu(false), {{"", "s"}, {"Saving your logoff message ....", ""}}); }
Walk ToDonePause() { return Then(ToSaving(), {{" Done!", ""}}); }
Walk ToDownloadOffer() {
  return Then(ToSaving(), {{"Would you like to download the user activity log? (Y/n): ", ""}});
}
Walk ToFarewellPause() {
  return Then(ToDownloadOffer(), {{"", "n"}, {"Thanks for using this Halcyron product!", ""}});
}

// ---- Files of an earlier caller, for the door to find ----

std::string Banner() {
  const std::string bar(69, '\xcd');
  std::string title = " Quorlin Version 2.10    from an earlier run";
  title.resize(69, ' ');
  return "\xd5" + bar + "\xb8\r\n\xb3" + title + "\xb3\r\n\xd4" + bar + "\xbe\r\n";
}

std::string EarlierRecord(int number) {
  return std::string(77, '*') + "\r\nDate: 01-02-2025 03:04:05\r\nFrom: Earlier Caller\r\nTo:   All\r\n" +
         "Subj: Logoff Message\r\n\r\nAn earlier message, number " + std::to_string(number) + "\r\n";
}

std::string EarlierLog(int records) {
  std::string log = Banner() + std::string(77, '*') + "\r\nUser Activity Log Created from Test Board\r\n";
  for (int number = 1; number <= records; ++number) log += EarlierRecord(number);
  return log;
}

const std::string kEarlierHeader =
    "Date: 01-02-2025 03:04:05\r\nFrom: Earlier Caller\r\nTo:   All\r\nSubj: Logoff Message\r\n\r\n";

std::string EarlierPlainBulletin() {
  return "\x0c" + Banner() + kEarlierHeader + "An older message\r\n\r\n\r\nSee you next time!\r\n";
}

std::string EarlierAnsiBulletin() {
  const std::string bar(69, '\xcd');
  return "\x0c\x1b[1;37m\xd5\x1b[1;37m" + bar + "\x1b[1;37m\xb8\r\n" +
         "\x1b[1;37m\xb3\x1b[1;33m\x1b[44m Quorlin Version 2.10 from an earlier "
         "run\x1b[0m\x1b[1;37m\xb3\r\n" +
         "\x1b[1;37m\xd4" + bar + "\xbe\r\n" +
         "\x1b[1;36mDate: 01-02-2025 03:04:05\r\n\x1b[1;33mFrom: Earlier Caller\r\n\x1b[1;32mTo:   All\r\n" +
         "\x1b[1;35mSubj: Logoff Message\r\n\r\n\x1b[0;32mAn older message\r\n\r\n\r\n" +
         "\x1b[1;35mSee you next time!\r\n";
}

TEST(EarlierFiles, AreWholeFilesInTheDoorsLayout) {
  EXPECT_EQ(ReadActivityLog(EarlierLog(3)).problem, "");
  EXPECT_EQ(ReadActivityLog(EarlierLog(3)).records.size(), 3u);
  EXPECT_EQ(ReadPlainBulletin(EarlierPlainBulletin()).problem, "");
  EXPECT_EQ(ReadAnsiBulletin(EarlierAnsiBulletin()).problem, "");
}

TEST(FileLayouts, ReadersRejectCutAndMixedFiles) {
  const std::string log = EarlierLog(2);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"log cut inside a record", log.substr(0, log.size() - 10)},
      {"log cut after a record's header", log.substr(0, log.rfind("An earlier"))},
      {"log cut after a star line", EarlierLog(1) + std::string(77, '*') + "\r\n"},
      {"two records run together", EarlierLog(1) + EarlierRecord(2).substr(79)},
      {"log without its header", EarlierRecord(1)},
  };
  for (const Case& c : cases) EXPECT_NE(ReadActivityLog(c.text).problem, "") << c.name;
  const std::string plain = EarlierPlainBulletin();
  const std::string ansi = EarlierAnsiBulletin();
  EXPECT_NE(ReadPlainBulletin(plain.substr(0, plain.size() - 5)).problem, "");
  EXPECT_NE(ReadPlainBulletin(plain.substr(1)).problem, "") << "no form feed";
  EXPECT_NE(ReadPlainBulletin(plain + plain).problem, "") << "two messages";
  EXPECT_NE(ReadAnsiBulletin(ansi.substr(0, ansi.size() - 5)).problem, "");
  EXPECT_NE(ReadAnsiBulletin(plain).problem, "") << "no colours";
}

// ---- The caller drops the line, or the board signals, at every step ----

enum class Fault { kHangUp, kSighup, kSigterm, kSigint };

// A fault meant for one of the door's pauses must reach the door inside it: those
// cases run the door's clock only twice as fast, so the pause lasts half a second
// or a second, which the test's next step never takes.
constexpr int kPauseTimeScale = 2;

struct FaultCase {
  const char* name;
  Walk (*walk)();
  bool ansi;
  Fault fault;
  bool messageSaved;  // the message was saved before the fault and must be in the log
  bool lineOnDescriptor3 = false;
  int timeScale = kDoorTimeScale;
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// How the call record says the call ended: the door acted on the fault where it
// was, in a key wait or a pause, and did not sit out its inactivity limit.
std::string EndOfCall(Fault fault) {
  if (fault == Fault::kSigterm) return "; signal SIGTERM; ";
  if (fault == Fault::kSigint) return "; signal SIGINT; ";
  return "; lost carrier; ";
}

class CallerGone : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CallerGone, DoorEndsWithStatusZeroAndTheLogHoldsOnlyWholeRecords) {
  const FaultCase& c = GetParam();
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", c.ansi ? "1" : "0");
  const std::string earlierLog = EarlierLog(1);
  directory.Write("Quorlin.Log", earlierLog);
  const TempDir logPlace("quorlin-syslog-");
  const SyslogListener systemLog(logPlace / "log.sock");
  ASSERT_TRUE(systemLog.Bound());
  DoorProcess door(directory.Path(), c.lineOnDescriptor3,
                   {systemLog.Setting(), "QUORLIN_TIME_SCALE=" + std::to_string(c.timeScale)});
  std::string missing;
  ASSERT_TRUE(Play(door, c.walk(), missing)) << missing << "\n" << Visible(door.received);
  const size_t faultAt = door.ReadPosition();
  switch (c.fault) {
    case Fault::kHangUp:
      door.HangUp();
      break;
    case Fault::kSighup:
      kill(door.Pid(), SIGHUP);
      break;
    case Fault::kSigterm:
      kill(door.Pid(), SIGTERM);
      break;
    case Fault::kSigint:
      kill(door.Pid(), SIGINT);
      break;
  }
  EXPECT_EQ(door.Wait(), 0);
  const std::vector<std::string> record = systemLog.Datagrams();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_NE(record[0].find(EndOfCall(c.fault)), std::string::npos) << record[0];
  // SIGTERM and SIGINT close the call with the door's own words; after SIGHUP the
  // line counts as gone and nothing more is sent.
  if (c.fault == Fault::kSigterm || c.fault == Fault::kSigint) {
    EXPECT_EQ(Visible(WithoutStatusSaves(door.received.substr(faultAt))), "Now returning to Test Board...");
  } else if (c.fault == Fault::kSighup) {
    EXPECT_EQ(Visible(WithoutStatusSaves(door.received.substr(faultAt))), "");
  }

  const std::string log = directory.Read("Quorlin.Log");
  const ActivityLog records = ReadActivityLog(log);
  EXPECT_EQ(records.problem, "") << Visible(log);
  EXPECT_EQ(log.compare(0, earlierLog.size(), earlierLog), 0) << "the earlier log was changed";
  if (c.messageSaved) {
    ASSERT_EQ(records.records.size(), 2u) << Visible(log);
    EXPECT_EQ(records.records[1].lines, kSavedMessage);
    EXPECT_EQ(records.records[1].from, "Carol Jones");
    const Bulletin plain = ReadPlainBulletin(directory.Read("PLAIN.BUL"));
    EXPECT_EQ(plain.problem, "");
    EXPECT_EQ(plain.message.lines, kSavedMessage);
    EXPECT_EQ(ReadAnsiBulletin(directory.Read("ANSI.BUL")).problem, "");
  } else {
    EXPECT_EQ(Visible(log), Visible(earlierLog));
    EXPECT_FALSE(directory.Exists("ANSI.BUL"));
    EXPECT_FALSE(directory.Exists("PLAIN.BUL"));
  }
  EXPECT_EQ(StrayFiles(directory.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, CallerGone,
    ::testing::Values(
        FaultCase{"HangUpAfterGreeting", ToLineOne, false, Fault::kHangUp, false},
        FaultCase{"HangUpMidLine", ToMidLine, false, Fault::kHangUp, false},
        FaultCase{"HangUpMidLineOnDescriptor3", ToMidLine, false, Fault::kHangUp, false, true},
        FaultCase{"HangUpAtMenu", [] { return ToMenu(false); }, false, Fault::kHangUp, false},
        FaultCase{"HangUpAtQuitQuestion", ToQuitQuestion, false, Fault::kHangUp, false},
        FaultCase{"HangUpAtColorPrompt", ToColorPrompt, true, Fault::kHangUp, false},
        FaultCase{"HangUpInDonePause", ToDonePause, false, Fault::kHangUp, true, false, kPauseTimeScale},
        FaultCase{"HangUpAtDownloadOffer", ToDownloadOffer, false, Fault::kHangUp, true},
        FaultCase{"HangUpAtDownloadOfferOnDescriptor3", ToDownloadOffer, false, Fault::kHangUp, true, true},
        FaultCase{"HangUpInFarewellPause", ToFarewellPause, false, Fault::kHangUp, true, false, kPauseTimeScale},
        FaultCase{"SighupAfterGreeting", ToLineOne, false, Fault::kSighup, false},
        FaultCase{"SighupAtMenu", [] { return ToMenu(false); }, false, Fault::kSighup, false},
        FaultCase{"SighupInDonePause", ToDonePause, false, Fault::kSighup, true, false, kPauseTimeScale},
        FaultCase{"SighupAtDownloadOffer", ToDownloadOffer, false, Fault::kSighup, true},
        FaultCase{"SigtermAfterGreeting", ToLineOne, false, Fault::kSigterm, false},
        FaultCase{"SigtermMidLine", ToMidLine, false, Fault::kSigterm, false},
        FaultCase{"SigtermAtColorPrompt", ToColorPrompt, true, Fault::kSigterm, false},
        FaultCase{"SigtermAtDownloadOffer", ToDownloadOffer, false, Fault::kSigterm, true},
        FaultCase{"SigtermInFarewellPause", ToFarewellPause, false, Fault::kSigterm, true, false, kPauseTimeScale},
        FaultCase{"SigintAtDownloadOffer", ToDownloadOffer, false, Fault::kSigint, true}),
    CaseName());

// Every other signal whose default would kill the door ends the call as SIGTERM
// does: in order, with the saved message in the log and a record of the end.
TEST(BoardSignal, EachSignalThatWouldKillTheDoorEndsTheCallInOrder) {
  for (const int number : {SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(strsignal(number));
    DoorDirectory directory;
    directory.WriteCallFiles("COM1", "0");
    const SyslogListener systemLog(directory.Path() + "/log.sock");
    ASSERT_TRUE(systemLog.Bound());
    DoorProcess door(directory.Path(), false, {systemLog.Setting()});
    std::string missing;
    ASSERT_TRUE(Play(door, ToDownloadOffer(), missing)) << missing << "\n" << Visible(door.received);
    const size_t faultAt = door.ReadPosition();
    kill(door.Pid(), number);
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(Visible(WithoutStatusSaves(door.received.substr(faultAt))), "Now returning to Test Board...");
    const ActivityLog records = ReadActivityLog(directory.Read("Quorlin.Log"));
    EXPECT_EQ(records.problem, "");
    ASSERT_EQ(records.records.size(), 1u);
    EXPECT_EQ(records.records[0].lines, kSavedMessage);
    const std::vector<std::string> datagrams = systemLog.Datagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    const std::string named = std::string("signal SIG") + sigabbrev_np(number);
    EXPECT_NE(datagrams[0].find(": Carol Jones; " + named + "; message saved, 1 line; no download; "), std::string::npos)
        << datagrams[0];
  }
}

// A signal that came before the door had set its handlers (the door holds them from
// its first instruction to its first wait, and a board may start it with them
// blocked) is not lost: the greeting goes out, then the call ends as the signal says,
// with its record. Here the signal is pending before the door even starts.
TEST(BoardSignal, OneThatCameBeforeTheHandlersStillEndsTheCallInOrder) {
  struct Case {
    int number;
    std::string end;      // in the call record
    std::string closing;  // what follows the first line's prompt
  };
  const Case cases[] = {{SIGTERM, "; signal SIGTERM; ", "Now returning to Test Board..."},
                        {SIGHUP, "; lost carrier; ", ""},
                        {SIGQUIT, "; signal SIGQUIT; ", "Now returning to Test Board..."},
                        {SIGRTMIN + 3, "; signal SIGRTMIN+3; ", "Now returning to Test Board..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    DoorDirectory directory;
    directory.WriteControlFile(DoorDirectory::DefaultControlLines());
    directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
    const SyslogListener systemLog(directory.Path() + "/log.sock");
    ASSERT_TRUE(systemLog.Bound());
    const int number = c.number;
    DoorProcess door(directory.Path(), false, {systemLog.Setting()}, [number] {
      sigset_t held;
      sigemptyset(&held);
      sigaddset(&held, number);
      sigprocmask(SIG_BLOCK, &held, nullptr);
      kill(getpid(), number);  // pending across the exec
    });
    EXPECT_EQ(door.Wait(), 0);
    const std::string screen = Visible(WithoutStatusSaves(door.received));
    const std::string prompt = " 1: ";
    ASSERT_NE(screen.find("Leave a few words for the next callers.."), std::string::npos) << screen;
    ASSERT_NE(screen.find(prompt), std::string::npos) << screen;
    EXPECT_EQ(screen.substr(screen.find(prompt) + prompt.size()), c.closing);
    const std::vector<std::string> datagrams = systemLog.Datagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_NE(datagrams[0].find(": Carol Jones" + c.end + "no message; no download; "), std::string::npos)
        << datagrams[0];
    EXPECT_FALSE(directory.Exists("Quorlin.Log"));
  }
}

// True once the door has the file open (it opens the log only for the log step).
bool HasOpen(pid_t door, const std::string& path) {
  const std::string descriptors = "/proc/" + std::to_string(door) + "/fd";
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, failed)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) == path) return true;
  }
  return false;
}

// Another process keeps the log locked; the board's SIGTERM ends the door's wait for
// it at once, and the record tells who held the log.
TEST(LockedLog, TerminateSignalEndsTheWaitForTheLockAtOnce) {
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  const std::string earlierLog = EarlierLog(1);
  directory.Write("Quorlin.Log", earlierLog);
  const LockHolder holder(directory.Path() + "/Quorlin.Log");
  ASSERT_TRUE(holder.Locked());
  const SyslogListener systemLog(directory.Path() + "/log.sock");
  ASSERT_TRUE(systemLog.Bound());
  DoorProcess door(directory.Path(), false, {systemLog.Setting()});
  std::string missing;
  ASSERT_TRUE(Play(door, Then(ToDownloadOffer(), {{"", "n"}}), missing)) << missing << "\n" << Visible(door.received);
  EXPECT_TRUE(Eventually([&] { return HasOpen(door.Pid(), directory.Path() + "/Quorlin.Log"); }));
  kill(door.Pid(), SIGTERM);
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(directory.Read("Quorlin.Log"), earlierLog);
  const std::vector<std::string> datagrams = systemLog.Datagrams();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_NE(datagrams[0].find("; signal SIGTERM, then configuration error: cannot lock Quorlin.Log: held by process " +
                              std::to_string(holder.Pid()) + " (exe_tests) when the call ended; message saved, 1 line; "),
            std::string::npos)
      << datagrams[0];
}

// ---- The file sender is missing, fails, or loses the caller ----

struct SenderCase {
  const char* name;
  const char* script;      // the dsz found on PATH; nullptr: none at all
  const char* senderSaid;  // what the sender sent to the caller
  bool hangUpDuringTransfer;
};
void PrintTo(const SenderCase& c, std::ostream* out) { *out << c.name; }

class Sender : public ::testing::TestWithParam<SenderCase> {};

// The first save ever: there is no log to send, whatever the sender does.
const std::string kNothingSent = "Sorry, there is no activity log to download yet.";

TEST_P(Sender, CallerIsToldNothingWasSentAndTheRecordGoesInTheLog) {
  const SenderCase& c = GetParam();
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  std::string path = "PATH=/usr/bin:/bin";
  if (c.script) {
    ASSERT_EQ(mkdir((directory.Path() + "/bin").c_str(), 0755), 0);
    directory.Write("bin/dsz", c.script);
    ASSERT_EQ(chmod((directory.Path() + "/bin/dsz").c_str(), 0755), 0);
    path = "PATH=" + directory.Path() + "/bin:/usr/bin:/bin";
  }
  DoorProcess door(directory.Path(), false, {path});
  std::string missing;
  ASSERT_TRUE(Play(door, Then(ToDownloadOffer(), {{"", "y"}}), missing)) << missing << "\n"
                                                                         << Visible(door.received);
  const size_t offerEnd = door.ReadPosition();
  const std::string preparing = "\x0cPreparing ZModem Download of QUORLIN.LOG\r\n";
  if (c.hangUpDuringTransfer) {
    ASSERT_TRUE(door.ReadUntil(preparing)) << Visible(door.received);
    door.HangUp();
  } else {
    ASSERT_TRUE(door.ReadUntil(kNothingSent)) << Visible(door.received);
    EXPECT_EQ(Visible(door.received.substr(offerEnd, door.ReadPosition() - offerEnd)),
              Visible(preparing + c.senderSaid + "\x0c" + kNothingSent));
    // The record does not wait for the caller: gone now, the message still gets in.
    door.HangUp();
  }
  // The door may already be in its farewell pause, which it ends before it sees the line gone.
  EXPECT_EQ(door.Wait(), 0);
  // The first save ever: the log is created after the download, header and record.
  const std::string log = directory.Read("Quorlin.Log");
  const ActivityLog records = ReadActivityLog(log);
  EXPECT_EQ(records.problem, "") << Visible(log);
  EXPECT_EQ(records.boardName, "Test Board");
  ASSERT_EQ(records.records.size(), 1u) << Visible(log);
  EXPECT_EQ(records.records[0].lines, kSavedMessage);
  EXPECT_EQ(StrayFiles(directory.Path(), {"bin"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Download, Sender,
    ::testing::Values(SenderCase{"MissingFromPath", nullptr, "", false},
                      SenderCase{"ExitsWithFailure", "#!/bin/sh\nexit 1\n", "", false},
                      SenderCase{"SaysSomethingAndFails", "#!/bin/sh\nprintf 'transfer aborted'\nexit 3\n",
                                 "transfer aborted", false},
                      SenderCase{"LosesTheCallerMidTransfer", "#!/bin/sh\nexec cat >/dev/null\n", "", true}),
    CaseName());

// ---- A full disk or a file that cannot be written, on the save and quit paths ----

// kAtTheStart: a file the door cannot write is found before the greeting.
enum class Path { kAtTheStart, kSaveFailsAtBulletins, kSaveFailsAtLog, kQuitFailsAtLog };
// kDirectoryOnceRunning: the log becomes a directory once the door has greeted the caller.
enum class LogBefore { kEarlier, kNone, kDirectory, kDirectoryOnceRunning };
enum class SizeLimit { kNone, kBelowBulletins, kJustAboveEarlierLog, kBelowLogHeader };

struct StorageCase {
  const char* name;
  Path path;
  SizeLimit limit = SizeLimit::kNone;
  LogBefore log = LogBefore::kEarlier;
  std::string ansiPath = "ANSI.BUL";
  std::string plainPath = "PLAIN.BUL";
  bool plainIsDirectory = false;
  // A full disk fails a write with no signal; a file-size limit (ulimit -f on the
  // board's shell) adds SIGXFSZ, which the door must not die of either.
  bool sizeSignalIgnored = true;
  bool hangUpAtPrompt = false;  // the caller drops instead of pressing ENTER
};
void PrintTo(const StorageCase& c, std::ostream* out) { *out << c.name; }

class Storage : public ::testing::TestWithParam<StorageCase> {};

const std::string kConfigurationError =
    "\x0c"
    "SYSOP ERROR:  You have specified something incorrect in your configuration\r\n"
    "              file!  You should double check the docs and your config file\r\n"
    "              to find the error.\r\n\r\n\r\n\r\n"
    "Press [ENTER] to continue.";

// Under RLIMIT_FSIZE a write past the limit fails as on a full disk.
std::function<void()> FileSizeLimit(rlim_t bytes, bool sizeSignalIgnored) {
  return [bytes, sizeSignalIgnored] {
    if (sizeSignalIgnored) signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
}

TEST_P(Storage, CallerSeesTheConfigurationErrorAndOldFilesStayWhole) {
  const StorageCase& c = GetParam();
  DoorDirectory directory;
  std::vector<std::string> control = DoorDirectory::DefaultControlLines();
  control[2] = c.ansiPath;
  control[3] = c.plainPath;
  directory.WriteControlFile(control);
  directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  const std::string earlierLog = EarlierLog(8);
  ASSERT_GT(earlierLog.size(), 1000u) << "the log must be larger than a bulletin";
  switch (c.log) {
    case LogBefore::kEarlier:
      directory.Write("Quorlin.Log", earlierLog);
      break;
    case LogBefore::kNone:
      break;
    case LogBefore::kDirectory:
      ASSERT_EQ(mkdir((directory.Path() + "/Quorlin.Log").c_str(), 0755), 0);
      break;
    case LogBefore::kDirectoryOnceRunning:
      break;
  }
  directory.Write("ANSI.BUL", EarlierAnsiBulletin());
  if (c.plainIsDirectory) {
    ASSERT_EQ(mkdir((directory.Path() + "/PLAIN.BUL").c_str(), 0755), 0);
  } else {
    directory.Write("PLAIN.BUL", EarlierPlainBulletin());
  }
  std::function<void()> beforeExec;
  switch (c.limit) {
    case SizeLimit::kNone:
      break;
    case SizeLimit::kBelowBulletins:
      beforeExec = FileSizeLimit(200, c.sizeSignalIgnored);
      break;
    // The record's first bytes still fit: the log must be cut back to what it was.
    case SizeLimit::kJustAboveEarlierLog:
      beforeExec = FileSizeLimit(earlierLog.size() + 40, c.sizeSignalIgnored);
      break;
    case SizeLimit::kBelowLogHeader:
      beforeExec = FileSizeLimit(100, c.sizeSignalIgnored);
      break;
  }
  DoorProcess door(directory.Path(), false, {}, beforeExec);

  Walk walk;
  switch (c.path) {
    case Path::kAtTheStart:
      break;
    case Path::kSaveFailsAtBulletins:
      walk = ToSaving();
      break;
    case Path::kSaveFailsAtLog:
      walk = Then(ToDownloadOffer(), {{"", "n"}});
      break;
    case Path::kQuitFailsAtLog:
      walk = Then(ToQuitQuestion(), {{"", "y"}});
      break;
  }
  std::string missing;
  if (c.log == LogBefore::kDirectoryOnceRunning) {
    // Past the start's look at the files, the log is spoilt.
    ASSERT_TRUE(door.ReadUntil(walk.front().awaited)) << Visible(door.received);
    ASSERT_EQ(mkdir((directory.Path() + "/Quorlin.Log").c_str(), 0755), 0);
    walk.front().awaited.clear();
  }
  ASSERT_TRUE(Play(door, walk, missing)) << missing << "\n" << Visible(door.received);
  const size_t failedAt = door.ReadPosition();
  // Without the screen the files are still looked at: they show what was left behind.
  const bool errorShown = door.ReadUntil("Press [ENTER] to continue.");
  EXPECT_TRUE(errorShown) << Visible(door.received.substr(failedAt));
  if (errorShown && c.hangUpAtPrompt) {
    door.HangUp();
  } else if (errorShown && c.path == Path::kAtTheStart) {
    // A key first: a lone ENTER in the door's first second would be taken for the board's.
    door.WaitUntilWaiting();
    const long sleeps = door.Sleeps();
    door.Send("x");
    door.WaitUntilWaitingAgain(sleeps);
    door.Send("\r");
  } else if (errorShown) {
    door.WaitUntilWaiting();
    door.Send("\r");
  }
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(Visible(door.received.substr(failedAt)),
            Visible(kConfigurationError + (c.hangUpAtPrompt ? "" : Erased(26) + " ")));

  const bool bulletinsWritten = c.path == Path::kSaveFailsAtLog;
  const std::string ansi = directory.Read("ANSI.BUL");
  const std::string plain = directory.Read("PLAIN.BUL");
  if (bulletinsWritten) {
    EXPECT_EQ(ReadAnsiBulletin(ansi).problem, "");
    EXPECT_EQ(ReadPlainBulletin(plain).problem, "");
    EXPECT_EQ(ReadPlainBulletin(plain).message.lines, kSavedMessage);
  } else {
    EXPECT_EQ(Visible(ansi), Visible(EarlierAnsiBulletin())) << "the old ANSI bulletin was changed";
    if (!c.plainIsDirectory) {
      EXPECT_EQ(Visible(plain), Visible(EarlierPlainBulletin())) << "the old plain bulletin was changed";
    }
  }
  struct stat logStatus {};
  switch (c.log) {
    case LogBefore::kEarlier:
      EXPECT_EQ(Visible(directory.Read("Quorlin.Log")), Visible(earlierLog));
      break;
    case LogBefore::kNone:
      EXPECT_EQ(Visible(directory.Read("Quorlin.Log")), "") << "a cut log header was left";
      break;
    case LogBefore::kDirectory:
    case LogBefore::kDirectoryOnceRunning:
      EXPECT_TRUE(stat((directory.Path() + "/Quorlin.Log").c_str(), &logStatus) == 0 &&
                  S_ISDIR(logStatus.st_mode));
      break;
  }
  EXPECT_EQ(StrayFiles(directory.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    FullOrUnwritable, Storage,
    ::testing::Values(
        StorageCase{"DiskFullWritingTheBulletins", Path::kSaveFailsAtBulletins, SizeLimit::kBelowBulletins},
        StorageCase{"DiskFullAppendingAfterSave", Path::kSaveFailsAtLog, SizeLimit::kJustAboveEarlierLog},
        StorageCase{"DiskFullAppendingOnQuit", Path::kQuitFailsAtLog, SizeLimit::kJustAboveEarlierLog},
        StorageCase{"FileSizeLimitWritingTheBulletins", Path::kSaveFailsAtBulletins,
                    SizeLimit::kBelowBulletins, LogBefore::kEarlier, "ANSI.BUL", "PLAIN.BUL", false, false},
        StorageCase{"FileSizeLimitAppendingOnQuit", Path::kQuitFailsAtLog, SizeLimit::kJustAboveEarlierLog,
                    LogBefore::kEarlier, "ANSI.BUL", "PLAIN.BUL", false, false},
        StorageCase{"DiskFullCreatingTheLogOnQuit", Path::kQuitFailsAtLog, SizeLimit::kBelowLogHeader,
                    LogBefore::kNone},
        StorageCase{"AnsiBulletinInMissingDirectory", Path::kAtTheStart, SizeLimit::kNone, LogBefore::kEarlier,
                    "missing\\ANSI.BUL"},
        StorageCase{"PlainBulletinInMissingDirectory", Path::kAtTheStart, SizeLimit::kNone, LogBefore::kEarlier,
                    "ANSI.BUL", "missing\\PLAIN.BUL"},
        StorageCase{"NoAnsiBulletinPath", Path::kAtTheStart, SizeLimit::kNone, LogBefore::kEarlier, ""},
        StorageCase{"PlainBulletinIsADirectory", Path::kAtTheStart, SizeLimit::kNone, LogBefore::kEarlier,
                    "ANSI.BUL", "PLAIN.BUL", true},
        StorageCase{"LogIsADirectory", Path::kAtTheStart, SizeLimit::kNone, LogBefore::kDirectory},
        StorageCase{"LogIsADirectoryAfterSave", Path::kSaveFailsAtLog, SizeLimit::kNone,
                    LogBefore::kDirectoryOnceRunning},
        StorageCase{"LogIsADirectoryOnQuit", Path::kQuitFailsAtLog, SizeLimit::kNone,
                    LogBefore::kDirectoryOnceRunning},
        StorageCase{"LogIsADirectoryCallerGoneAtPrompt", Path::kAtTheStart, SizeLimit::kNone,
                    LogBefore::kDirectory, "ANSI.BUL", "PLAIN.BUL", false, true, true}),
    CaseName());

}  // namespace
}  // namespace quorlin::testing
