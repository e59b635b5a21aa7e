// Many whole calls with random keys from the caller and the sysop and random line
// drops, chained so that each call finds the files the one before it left: every
// call must end through CloseDoor, the log must hold only whole records, each
// bulletin must be one whole message, and no saved message may be missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/flow.h"
#include "doubles/scripted_call.h"
#include "doubles/test_text.h"
#include "exe/file_layouts.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

// SplitMix64: the same calls on every machine and with every standard library.
class Random {
 public:
  // The seed alone fixes the whole sequence, so a failing case can be run again with the same
  // seed.
  explicit Random(uint64_t seed) : state_(seed) {}
  // Only the addition changes state_; the mixing works on a copy. The unsigned arithmetic is meant
  // to wrap at 64 bits.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to count - 1, so count must be above zero. The remainder is taken unsigned, before the
  // cast, so the result can't be negative.
  int Below(int count) { return int(Next() % uint64_t(count)); }
  // Both ends are included: Between(1, 12) is 1 + Below(12).
  int Between(int low, int high) { return low + Below(high - low + 1); }
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

// Extended keys of the sysop's keyboard: a zero byte, then the key's code. The s suffix keeps the
// zero from ending the string.
const std::string kF7 = "\0\x41"s, kF8 = "\0\x42"s, kF10 = "\0\x44"s, kUp = "\0\x48"s, kDown = "\0\x50"s,
                  kAltD = "\0\x20"s, kLeft = "\0\x4b"s;

// What one call does: the drop file's settings, the start time and the events.
struct CallPlan {
  bool remote = true;
  bool ansi = false;
  bool sysopPresent = true;
  // Kept as text because it goes into the drop file as it stands, negative values included.
  std::string minutes = "60";
  int month = 12, day = 22, hour = 12, minute = 0, second = 0;
  std::vector<ScriptedEvent> events;
};

// Turns a plan into text for the failure message, so that a failed call can be followed event by
// event. Delays of zero are left out.
std::string Describe(const CallPlan& plan) {
  std::ostringstream text;
  text << (plan.remote ? "remote" : "local") << (plan.ansi ? " ANSI" : " plain")
       << (plan.sysopPresent ? "" : " headless") << ", " << plan.minutes << " minutes, starting "
       << plan.month << "-" << plan.day << " " << plan.hour << ":" << plan.minute << ":" << plan.second
       << "\n  events:";
  for (const ScriptedEvent& event : plan.events) {
    text << ' ';
    if (event.delayMs > 0) text << '+' << event.delayMs << "ms ";
    switch (event.side) {
      case ScriptedEvent::kCaller:
        text << "caller\"" << Visible(event.bytes) << '"';
        break;
      case ScriptedEvent::kSysop:
        text << "sysop\"" << Visible(event.bytes) << '"';
        break;
      case ScriptedEvent::kHangup:
        text << "HANGUP";
        break;
      case ScriptedEvent::kAction:
        text << "action";
        break;
    }
  }
  return text.str();
}

// Builds the events of one call from a mix of moves a caller and a sysop make.
class PlanMaker {
 public:
  explicit PlanMaker(Random& random) : random_(random) {}

  // Draws the settings first and then the moves, all from one generator. Adding, removing or
  // reordering a draw changes everything after it for the same seed, and with it the counts the
  // test demands.
  CallPlan Make(bool remote, bool ansi) {
    CallPlan plan;
    plan.remote = remote;
    plan.ansi = ansi;
    // A local call needs its sysop, who types the caller's part. Only remote calls can be
    // headless, about one in ten.
    plan.sysopPresent = !remote || !random_.Chance(10);
    static const char* const kShortMinutes[] = {"5", "2", "1", "0", "-3"};
    // About 12% of the calls get a short, zero or negative time. Of the other 88%, one in ten gets
    // 999, and the rest get 60.
    plan.minutes = random_.Chance(12) ? kShortMinutes[random_.Below(5)] : random_.Chance(10) ? "999" : "60";
    if (random_.Chance(10)) {
      // Starts in the last minute of the year, so that a call can run over midnight and into the
      // next year.
      plan.month = 12, plan.day = 31, plan.hour = 23, plan.minute = 59, plan.second = random_.Below(60);
    } else {
      // Days stop at 28, so every drawn date exists in every month.
      plan.month = random_.Between(1, 12), plan.day = random_.Between(1, 28);
      plan.hour = random_.Below(24), plan.minute = random_.Below(60), plan.second = random_.Below(60);
    }
    // Points into the local plan, so Add may be used only while Make runs. The next call of Make
    // sets it anew.
    events_ = &plan.events;
    remote_ = remote;
    const int moves = random_.Between(3, 90);
    // No move has the number -1, so that value means no line drop. A draw equal to moves has the
    // same effect, since the loop ends before it.
    const int hangupAt = remote && random_.Chance(45) ? random_.Below(moves + 1) : -1;
    for (int move = 0; move < moves; ++move) {
      // The moves go on after the drop, so the script still holds keys when the line is gone.
      if (move == hangupAt) Add(ScriptedEvent::kHangup, "");
      MakeMove();
    }
    return plan;
  }

 private:
  // Of 1000 rolls, 3 give 181 seconds, 27 give 20 to 70 seconds, and the rest give no delay.
  int64_t Delay() {
    const int roll = random_.Below(1000);
    if (roll < 3) return 181000;  // the caller has gone quiet
    if (roll < 30) return random_.Between(20000, 70000);
    return 0;
  }
  void Add(ScriptedEvent::Side side, std::string bytes) {
    events_->push_back({side, std::move(bytes), Delay(), nullptr});
  }
  // A key from the caller's side; in local mode the sysop types the caller's part.
  void Key(const std::string& bytes) {
    // In a remote call about 4% of the keys come from the sysop's side instead. In a local call
    // all of them do.
    if (remote_ && !random_.Chance(4)) {
      Add(ScriptedEvent::kCaller, bytes);
      return;
    }
    // Sends single characters without zero bytes, because a zero starts an extended key. Random
    // bytes "\0\x44" become a plain D here and not F10, which would end the call.
    for (char character : bytes) {
      if (character != '\0') Add(ScriptedEvent::kSysop, std::string(1, character));
    }
  }
  // Makes one event per character, so a pause or a switch to the sysop's side can fall in the
  // middle of a word.
  void Keys(const std::string& text) {
    for (char character : text) Key(std::string(1, character));
  }
  std::string Word() {
    static const std::string kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!?'-~`@#$%^&*()_+=[]{}|;:<>/\\\"";
    std::string word;
    const int length = random_.Between(1, 12);
    for (int i = 0; i < length; ++i) word += kLetters[size_t(random_.Below(int(kLetters.size())))];
    return word;
  }
  // Any byte value can come up, zero and ESC included.
  std::string RandomBytes(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += char(random_.Below(256));
    return bytes;
  }

  // The limits are cumulative: a roll of 30 or 31 picks the second branch, a weight of 2%.
  // Changing one limit also changes the weight of the branch after it.
  void MakeMove() {
    static const char* const kEscapes[] = {"\x1b[A",    "\x1b[B", "\x1b[C",  "\x1bOP",
                                           "\x1b[1;5D", "\x1b",   "\x1b[6n", "\x1b[2J"};
    static const std::string kAnswers = "sSlLeEqQyYnN";
    // F7 stands twice to come up twice as often. F10 must stay last: the draw below covers all
    // eight entries in only 8% of the cases and otherwise the first seven.
    static const std::string* const kSysopKeys[] = {&kF7, &kF7, &kUp, &kDown, &kAltD, &kF8, &kLeft, &kF10};
    const int roll = random_.Below(100);
    if (roll < 30) {
      // Without the space the next word joins this one, which makes longer words for the wrapping.
      Keys(Word() + (random_.Chance(70) ? " " : ""));
    } else if (roll < 32) {
      // One unbroken run with no space to wrap at, on either side of the 70-character line limit.
      Keys(std::string(size_t(random_.Between(60, 80)), char('a' + random_.Below(26))));
    } else if (roll < 48) {
      Key("\r");
    } else if (roll < 63) {
      Key(std::string(1, kAnswers[size_t(random_.Below(int(kAnswers.size())))]));
    } else if (roll < 69) {
      Key(std::string(1, char('0' + random_.Below(10))));
    } else if (roll < 74) {
      Keys(std::string(size_t(random_.Between(1, 5)), '\b'));
    } else if (roll < 77) {
      // Goes out as one event, so that the bytes of an escape sequence arrive together, unlike
      // text sent through Keys.
      Key(kEscapes[random_.Below(8)]);
    } else if (roll < 82) {
      Key(RandomBytes(1));
    } else if (roll < 86) {
      Key(RandomBytes(random_.Between(2, 8)));
    } else if (roll < 89) {
      Add(ScriptedEvent::kSysop, "\x1b");
    } else if (roll < 92) {
      // The sysop's hotkeys; F10 ends the call, so it comes seldom.
      const int which = random_.Below(random_.Chance(8) ? 8 : 7);
      Add(ScriptedEvent::kSysop, *kSysopKeys[which]);
    } else if (roll < 96) {
      Keys(Word() + "\r");
    } else if (random_.Chance(50)) {
      // A caller who knows the way: ends the message and saves it, or quits.
      Keys("\r\rs" + std::string(random_.Chance(50) ? "" : std::to_string(random_.Below(20))) + "\r");
    } else {
      // Y and ENTER both accept the quit question, so either string ends the message and leaves
      // without saving.
      Keys(random_.Chance(50) ? "\r\rqy" : "\r\rq\r");
    }
  }

  Random& random_;
  std::vector<ScriptedEvent>* events_ = nullptr;
  bool remote_ = true;
};

// Ends a call that keeps waiting without end, instead of letting the test hang.
struct RunawayCall {};

// Passes everything on to the fake clock and only counts the waits. Fake time can pass without
// real time, so a limit on waits catches an endless loop.
class CappedClock : public Clock {
 public:
  CappedClock(FakeClock& inner, int64_t maximumWaits) : inner_(inner), maximumWaits_(maximumWaits) {}
  LocalDateTime Now() override { return inner_.Now(); }
  int64_t MonotonicMs() override { return inner_.MonotonicMs(); }
  uint32_t WaitForInput(std::span<const int> descriptors, int hangupDescriptor, int writableDescriptor,
                        int64_t timeoutMs) override {
    // With a maximum of 50000, the 50001st wait throws. RunawayCall is no std::exception, so it
    // reaches its own handler in RunAndCheckCall.
    if (++waits_ > maximumWaits_) throw RunawayCall{};
    return inner_.WaitForInput(descriptors, hangupDescriptor, writableDescriptor, timeoutMs);
  }

 private:
  FakeClock& inner_;
  int64_t maximumWaits_;
  int64_t waits_ = 0;
};

// The files one call leaves for the next; absent files are carried as absent.
struct SharedFiles {
  // The flags tell an absent file from an empty one, which the text alone can't do.
  bool logExists = false, ansiExists = false, plainExists = false;
  std::string log, ansi, plain;
};

SharedFiles TakeFiles(const DoorDirectory& directory) {
  SharedFiles files;
  files.logExists = directory.Exists("Quorlin.Log");
  files.ansiExists = directory.Exists("ANSI.BUL");
  files.plainExists = directory.Exists("PLAIN.BUL");
  files.log = directory.Read("Quorlin.Log");
  files.ansi = directory.Read("ANSI.BUL");
  files.plain = directory.Read("PLAIN.BUL");
  return files;
}

// The counterpart of TakeFiles: puts the files of the last call into the directory of the next one
// before its app runs.
void PutFiles(const DoorDirectory& directory, const SharedFiles& files) {
  if (files.logExists) directory.Write("Quorlin.Log", files.log);
  if (files.ansiExists) directory.Write("ANSI.BUL", files.ansi);
  if (files.plainExists) directory.Write("PLAIN.BUL", files.plain);
}

// Sums over one whole case. The counts of line drops, chats, returns, time limits and downloads
// are taken for remote calls only.
struct Tally {
  int calls = 0, saved = 0, quitRecords = 0, hungUp = 0, chats = 0, shells = 0, returned = 0, timeLimit = 0,
      downloads = 0, createdLogs = 0;
};

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct SoakCase {
  const char* name;
  bool remote;
  bool ansi;
  int calls;
  uint64_t seed;
};
// GoogleTest finds this function by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const SoakCase& c, std::ostream* out) { *out << c.name; }

class SoakCalls : public ::testing::TestWithParam<SoakCase> {};

// Runs one call and checks it against the files it found; false when it failed.
bool RunAndCheckCall(const CallPlan& plan, int callNumber, SharedFiles& files, Tally& tally) {
  ScriptedCall call;
  std::vector<std::string> control = DoorDirectory::DefaultControlLines();
  // Each call signs its bulletins, so a bulletin tells which call wrote it.
  const std::string closingLine = "See you next time! #" + std::to_string(callNumber);
  // The entry the bulletins end with. The checks below compare it with the closing line read back
  // from both files.
  control[5] = closingLine;
  call.directory.WriteControlFile(control);
  call.directory.WriteDropFile(
      DoorDirectory::DropFileLines(plan.remote ? "COM1" : "COM0", plan.ansi ? "1" : "0", plan.minutes));
  call.clock.SetTime(2026, plan.month, plan.day, plan.hour, plan.minute, plan.second);
  call.console.present = plan.sysopPresent;
  PutFiles(call.directory, files);
  for (const ScriptedEvent& event : plan.events) call.script.pending.push_back(event);

  const std::string context = "call #" + std::to_string(callNumber) + ": " + Describe(plan);
  // Stays -1 unless the app ends through ProgramEnd, so a plain return from Run also fails the
  // status check.
  int status = -1;
  std::string abnormalEnd;
  {
    // The block destroys the app, the door and the clock before the checks look at what they left
    // behind.
    CappedClock clock(call.clock, 50000);
    // Takes the capped clock in place of call.clock; otherwise the waits would not be counted.
    Platform platform{clock, call.lines, call.programs, call.consoles, call.systemLog, call.signals};
    Door door(platform);
    LogoffMessageApp app(door);
    try {
      app.Run();
    } catch (const ProgramEnd& end) {
      status = end.exitStatus;
    } catch (const RunawayCall&) {
      abnormalEnd = "the call kept waiting past 50000 waits";
    } catch (const std::exception& error) {
      abnormalEnd = std::string("exception: ") + error.what();
    } catch (...) {
      abnormalEnd = "an unknown exception";
    }
  }
  std::string problems;
  // Collects the problems instead of reporting each one, so a bad call gives one failure with its
  // plan and bytes printed once.
  auto fail = [&problems](const std::string& what) { problems += what + "\n"; };
  if (!abnormalEnd.empty()) fail(abnormalEnd);
  if (status != 0) fail("exit status " + std::to_string(status));
  if (!call.console.finished) fail("the call did not end through CloseDoor");
  if (plan.remote && !call.lineState.closed) fail("the line was not closed");
  for (const std::string& name : StrayFiles(call.directory.Path())) fail("a stray file is left: " + name);

  const SharedFiles after = TakeFiles(call.directory);
  const ActivityLog oldLog = ReadActivityLog(files.log);
  const ActivityLog log = ReadActivityLog(after.log);
  if (!log.problem.empty()) fail("Quorlin.Log is not whole: " + log.problem + "\n" + Visible(after.log));
  // The old log must be the exact beginning of the new one. An absent or empty log has nothing to
  // keep and is left out.
  if (files.logExists && !files.log.empty() && after.log.compare(0, files.log.size(), files.log) != 0) {
    fail("Quorlin.Log was not only appended to");
  }
  if (!after.log.empty() && log.boardName != "Test Board") fail("the log header names " + log.boardName);
  // The min keeps the unsigned subtraction from wrapping: 3 old and 2 new records give 0, not a
  // huge number. Lost records show in the comparison above.
  const size_t newRecords = log.records.size() - std::min(log.records.size(), oldLog.records.size());
  if (newRecords > 1) fail(std::to_string(newRecords) + " records from one call");
  for (const MessageRecord& record : log.records) {
    if (record.from != "Carol Jones") fail("a record from " + record.from);
  }

  // Comparing contents finds every rewrite, even one with the same message, because the closing
  // line carries the call's number.
  const bool ansiChanged = after.ansiExists != files.ansiExists || after.ansi != files.ansi;
  const bool plainChanged = after.plainExists != files.plainExists || after.plain != files.plain;
  if (ansiChanged != plainChanged) fail("only one of the two bulletins was replaced");
  if (ansiChanged || plainChanged) {
    const Bulletin ansi = ReadAnsiBulletin(after.ansi);
    const Bulletin plain = ReadPlainBulletin(after.plain);
    if (!ansi.problem.empty()) fail("ANSI.BUL is not whole: " + ansi.problem + "\n" + Visible(after.ansi));
    if (!plain.problem.empty())
      fail("PLAIN.BUL is not whole: " + plain.problem + "\n" + Visible(after.plain));
    if (ansi.closingLine != closingLine || plain.closingLine != closingLine) {
      fail("a bulletin not written by this call: " + ansi.closingLine + " / " + plain.closingLine);
    }
    if (ansi.message.lines != plain.message.lines) fail("the two bulletins hold different messages");
    // A saved message must reach the log, whatever ended the call after the save.
    if (newRecords != 1) {
      fail("the saved message is not in the log");
    } else if (log.records.back().lines != plain.message.lines) {
      // Exactly one record is new here, so back() exists and is the one this call appended.
      fail("the log's record differs from the saved message");
    }
    ++tally.saved;
  } else if (newRecords == 1) {
    // A new record without new bulletins: the message was logged but not saved.
    ++tally.quitRecords;
  }

  if (plan.remote) {
    const std::string bytes = WithoutStatusSaves(call.CallerBytes());
    // For an ANSI caller a colour code stands between the dots and "Done!", so the plain text
    // would not be found.
    const std::string done = plan.ansi ? "Saving your logoff message ....\x1b[1;5;35m Done!"
                                       : "Saving your logoff message .... Done!";
    // Works in one direction only. Bulletins without a shown "Done!" are allowed, since the line
    // can drop after the files are written and before the text goes out.
    if (bytes.find(done) != std::string::npos && !ansiChanged)
      fail("\" Done!\" was shown but nothing was saved");
    if (call.script.hungUp) ++tally.hungUp;
    if (bytes.find("we are now in CHAT mode") != std::string::npos) ++tally.chats;
    // These texts must match the app's output letter for letter, spelling included. A mismatch
    // here would just leave the count at 0, as no minimum is set for it.
    if (bytes.find("Sorry, but a system event is occuring.") != std::string::npos) ++tally.returned;
    if (bytes.find("Time limit expired!") != std::string::npos) ++tally.timeLimit;
    if (bytes.find("Download Complete!") != std::string::npos) ++tally.downloads;
  }
  tally.shells += call.programs.shells;
  if (files.log.empty() && !after.log.empty()) ++tally.createdLogs;
  ++tally.calls;
  // Done even after a failure, so the next call goes on from what this one really left.
  files = after;
  if (problems.empty()) return true;
  ADD_FAILURE() << problems << context << "\n  caller bytes: " << Visible(call.CallerBytes());
  return false;
}

TEST_P(SoakCalls, EveryCallEndsThroughCloseDoorAndLeavesWholeFiles) {
  const SoakCase& soak = GetParam();
  Random random(soak.seed);
  PlanMaker maker(random);
  Tally tally;
  // The case stops at the third failed call, which keeps the output readable.
  int failures = 0;
  // 400 calls make ten chains. 150 calls make three full chains and one of 30.
  constexpr int kCallsPerChain = 40;
  SharedFiles files;
  for (int callNumber = 0; callNumber < soak.calls && failures < 3; ++callNumber) {
    if (callNumber % kCallsPerChain == 0) {
      files = SharedFiles{};
      // Now and then the chain starts with an empty log, which counts as none.
      if (random.Chance(25)) files.logExists = true;
    }
    const CallPlan plan = maker.Make(soak.remote, soak.ansi);
    if (!RunAndCheckCall(plan, callNumber, files, tally)) ++failures;
  }
  std::cout << "  " << soak.name << ": " << tally.calls << " calls, " << tally.saved << " saved, "
            << tally.quitRecords << " quit records, " << tally.hungUp << " line drops, " << tally.chats
            << " chats, " << tally.shells << " shells, " << tally.returned << " returned by F10 or idle, "
            << tally.timeLimit << " out of time, " << tally.downloads << " downloads, " << tally.createdLogs
            << " logs created\n";
  // Comes before the minimums, because a case that stopped early has counts too small to judge.
  ASSERT_EQ(failures, 0);
  // The mix of moves must really reach the paths this test is about.
  EXPECT_GE(tally.saved, soak.calls / 20);
  // Integer division rounds down: 400 calls need 10 quit records and 150 need 3.
  EXPECT_GE(tally.quitRecords, soak.calls / 40);
  // A local call leaves these counts at 0. For 400 remote calls the minimums are 40 line drops, 8
  // chats and 4 downloads.
  if (soak.remote) {
    EXPECT_GE(tally.hungUp, soak.calls / 10);
    EXPECT_GE(tally.chats, soak.calls / 50);
    EXPECT_GE(tally.downloads, soak.calls / 100);
  }
}

// Each case has its own seed, so the four run through different plans. A new seed or number of
// calls must still reach the minimums above.
INSTANTIATE_TEST_SUITE_P(Callers, SoakCalls,
                         ::testing::Values(SoakCase{"RemoteAnsi", true, true, 400, 0x51a4c0ffee01ULL},
                                           SoakCase{"RemotePlain", true, false, 400, 0x51a4c0ffee02ULL},
                                           SoakCase{"LocalAnsi", false, true, 150, 0x51a4c0ffee03ULL},
                                           SoakCase{"LocalPlain", false, false, 150, 0x51a4c0ffee04ULL}),
                         [](const ::testing::TestParamInfo<SoakCase>& param) { return param.param.name; });

}  // namespace
}  // namespace quorlin::testing
