// Key waits, edited lines and the ENTER prompt, from both sides of the call.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

// 180 seconds in milliseconds, the unit of MonotonicMs, so it can be compared directly with
// endedAt - startedAt.
constexpr int64_t kLimitMs = 180000;
// Local extended keys are a NUL followed by a code. The s suffix matters: built from a plain char
// pointer, the string would stop at the leading NUL and come out empty.
const std::string kF7 = "\0\x41"s, kAltD = "\0\x20"s, kLeftArrow = "\0\x4b"s, kF8 = "\0\x42"s;

// What a caller without ANSI is sent when the inactivity limit ends the call. The tests compare it
// with the tail of the caller's bytes, so nothing may be sent after it.
const std::string kPlainIdleNotice =
    "\x0c"
    "Sorry, but a system event is occuring.\r\n"
    "Please try using this door another time.\r\n"
    "\r\n\r\n\r\n"
    "Loading Test Board...";

// Has to run before RunDoor, as it sets what kind of call the door finds: COM1 is a caller on a
// line, COM0 is local mode, and graphics "0" is a plain caller while "1" gets colour sequences.
// The last value stays "60" for all tests here.
void UseDropFile(ScriptedCall& call, const std::string& port, const std::string& graphics) {
  call.directory.WriteDropFile(DoorDirectory::DropFileLines(port, graphics, "60"));
}

// A plain call over port, set up by arrange, running body; returns the exit status.
int RunArranged(ScriptedCall& call, const std::string& port, const std::function<void(ScriptedCall&)>& arrange,
                const std::function<void(Door&)>& body) {
  // arrange runs before the door starts, so it can only queue script steps or hooks. Whatever must
  // already be waiting when a key is asked for has to be put there by body.
  UseDropFile(call, port, "0");
  arrange(call);
  return call.RunDoor(body);
}

// The caller's "c" and the sysop's "l" arrive in the same pass, then the caller's "d".
void KeysOnBothSidesInOnePass(ScriptedCall& call) {
  // One step fills both inputs directly. Two steps, Caller then Sysop, would be delivered one
  // after the other and would not test which side goes first.
  call.script.Then([&call] {
    call.script.callerReceived += "c";
    call.script.sysopKeys.push_back("l");
  });
  // The later "d" shows what became of the key that lost. GetKey returns "c" and then "d", so the
  // sysop's "l" was dropped; GetChatKey returns "l", "c", "d" and loses nothing.
  call.script.Caller("d");
}

// Calls GetKey without an argument, which drops surplus keys as a question does. With "ab" and
// then "c" on the line, the first call returns "a", "b" is discarded, and the second call returns
// "c".
TEST(GetKey, ReturnsOneKeyPerWaitFromEitherSide) {
  struct Case {
    const char* name;
    const char* port;
    std::function<void(ScriptedCall&)> arrange;
    std::vector<std::string> keys;  // what successive GetKey calls return
  } cases[] = {
      {"a caller key", "COM1", [](ScriptedCall& c) { c.script.Caller("a"); }, {"a"}},
      {"a sysop key", "COM1", [](ScriptedCall& c) { c.script.Sysop("s"); }, {"s"}},
      {"a local extended key is two characters", "COM1", [](ScriptedCall& c) { c.script.Sysop(kLeftArrow); },
       {kLeftArrow}},
      {"F8 yields Escape", "COM1", [](ScriptedCall& c) { c.script.Sysop(kF8); }, {"\x1b"}},
      {"two caller characters together are one key", "COM1",
       [](ScriptedCall& c) { c.script.Caller("ab").Caller("c"); }, {"a", "c"}},
      {"a NUL in front of a character does not hold it back", "COM1",
       [](ScriptedCall& c) { c.script.Caller("\0a"s); }, {"a"}},
      {"a NUL alone is no key", "COM1", [](ScriptedCall& c) { c.script.Caller("\0"s).Caller("b", 5000); },
       {"b"}},
      {"NULs between keys", "COM1", [](ScriptedCall& c) { c.script.Caller("\0\0x"s).Caller("\0"s).Caller("y"); },
       {"x", "y"}},
      {"caller and sysop in the same pass: the caller's key wins", "COM1", KeysOnBothSidesInOnePass, {"c", "d"}},
      {"codes 1 and 255 from the line are keys", "COM1",
       [](ScriptedCall& c) { c.script.Caller("\x01").Caller("\xff"); }, {"\x01", "\xff"}},
      {"local mode reads the keyboard alone", "COM0", [](ScriptedCall& c) { c.script.Sysop("q"); }, {"q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    std::vector<std::string> keys;
    // GetKey is called exactly as often as keys are expected. A NUL wrongly returned as a key, or
    // a dropped character wrongly kept, would shift the sequence and fail the comparison below.
    EXPECT_EQ(RunArranged(call, c.port, c.arrange, [&](Door& door) {
      for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(door.GetKey());
    }), 0);
    EXPECT_EQ(keys, c.keys);
    // A remote call that does nothing but wait for keys still sends one blank, and local mode
    // sends nothing. An echoed key would show up as additional bytes.
    EXPECT_EQ(call.CallerBytes(), std::string(call.door->State().localMode ? "" : " ")) << "nothing is echoed";
  }
}

// The scripted "k" arrives only once the door waits, while "zz", "q" and the left arrow are put in
// place by the body before GetKey is called. Getting "k" back therefore proves that the earlier
// ones were discarded.
TEST(GetKey, DropsWhatWasTypedBeforeTheWaitOnBothSides) {
  for (const char* port : {"COM1", "COM0"}) {
    SCOPED_TRACE(port);
    ScriptedCall call;
    UseDropFile(call, port, "0");
    const bool remote = std::string(port) == "COM1";
    if (remote) {
      call.script.Caller("k");
    } else {
      call.script.Sysop("k");
    }
    std::string key;
    EXPECT_EQ(call.RunDoor([&](Door& door) {
      // Added directly to the inputs rather than scripted, so these are already there when GetKey
      // starts.
      call.script.callerReceived += "zz";
      call.script.sysopKeys.push_back("q");
      call.script.sysopKeys.push_back(kLeftArrow);
      key = door.GetKey();
      // Without a caller on line the line is never read.
      EXPECT_EQ(call.script.callerReceived, remote ? "" : "zz");
    }), 0);
    EXPECT_EQ(key, "k");
    // COM1 is opened as port 0. In local mode no line is made at all and madePort stays -1.
    EXPECT_EQ(call.lines.madePort, remote ? 0 : -1);
  }
}

// The inactivity limit, measured on the door's monotonic clock through the closing hook.
TEST(GetKey, EndsTheCallAfter180SecondsWithoutAKey) {
  // The start times sit close to midnight because a limit worked out from the time of day would
  // break there: a wait begun at 23:59:00 must end at 00:02:00, after the clock has wrapped. The
  // key delays pin the edge: 179999 ms is in time, 180000 ms is too late.
  struct Case {
    const char* name;
    int hour, minute, second;
    int64_t keyDelayMs;  // -1: no key
    bool keyTaken;
  } cases[] = {
      {"idle at noon", 12, 0, 0, -1, false},
      {"idle across midnight", 23, 59, 0, -1, false},
      {"idle starting a second before midnight", 23, 59, 59, -1, false},
      {"a key a moment before the limit", 12, 0, 0, kLimitMs - 1, true},
      {"a key across midnight before the limit", 23, 58, 30, kLimitMs - 1000, true},
      {"a key in the pass that reaches the limit is lost", 12, 0, 0, kLimitMs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    UseDropFile(call, "COM1", "0");
    call.clock.SetTime(2026, 12, 22, c.hour, c.minute, c.second);
    // With a delay of -1 nothing is scripted, so the wait can end only through the limit.
    if (c.keyDelayMs >= 0) call.script.Caller("k", c.keyDelayMs);
    int64_t startedAt = 0, endedAt = -1, waitsBefore = 0;
    size_t bytesBefore = 0;
    std::string key;
    EXPECT_EQ(call.RunDoor([&](Door& door) {
      // endedAt keeps its -1 unless the door ends the call while the hook is set, so it tells both
      // whether and when the limit struck.
      door.SetClosingHook([&] { endedAt = call.clock.MonotonicMs(); });
      startedAt = call.clock.MonotonicMs();
      waitsBefore = call.clock.waits;
      // Marks where the wait begins in the caller's bytes, so that only what the idle ending sends
      // is compared.
      bytesBefore = call.CallerBytes().size();
      key = door.GetKey();
      // Reached when GetKey has returned a key. Without taking the hook off, the ordinary end of
      // the call could set endedAt and look like an idle ending.
      door.SetClosingHook(nullptr);
    }), 0);
    if (c.keyTaken) {
      EXPECT_EQ(key, "k");
      EXPECT_EQ(endedAt, -1);
      continue;
    }
    EXPECT_EQ(key, "");
    EXPECT_EQ(endedAt - startedAt, kLimitMs);
    // The wait blocks: a few wake-ups for the minute timer, not a spin.
    EXPECT_LE(call.clock.waits - waitsBefore, 10);
    EXPECT_EQ(Visible(call.CallerBytes().substr(bytesBefore)), Visible(kPlainIdleNotice));
  }
}

// No drop file is written here, so the call keeps the one ScriptedCall starts with, which makes
// the caller an ANSI one. The notice then opens with clear screen and cursor home instead of a
// form feed, and carries colour changes around the board's name.
TEST(GetKey, IdleNoticeForAnAnsiCaller) {
  ScriptedCall call;
  size_t bytesBefore = 0;
  EXPECT_EQ(call.RunDoor([&](Door& door) {
    bytesBefore = call.CallerBytes().size();
    door.GetKey();
  }), 0);
  EXPECT_EQ(Visible(WithoutStatusSaves(call.CallerBytes().substr(bytesBefore))),
            Visible("\x1b[2J\x1b[H\x1b[1;33mSorry, but a system event is occuring.\r\n"
                    "Please try using this door another time.\r\n\r\n\r\n\r\n"
                    "\x1b[37mLoading \x1b[34mTest Board\x1b[37m..."));
}

// A chat or a shell inside a wait gives the caller a fresh 180 seconds afterwards.
TEST(GetKey, LimitStartsAgainAfterAChatOrShellInsideTheWait) {
  // Both handlers start 170000 ms into the wait, 10 seconds before the limit. If the limit kept
  // running through them, the call would end during or just after the handler.
  struct Case {
    const char* name;
    std::function<void(ScriptedCall&)> handler;  // scripts the handler, started 170 s into the wait
    int64_t handlerMs;                           // about how long it runs
  } cases[] = {
      {"chat", [](ScriptedCall& c) { c.script.Sysop(kF7, 170000).Sysop("\x1b"); }, 1000},
      {"shell of five minutes",
       [](ScriptedCall& c) {
         // The shell takes no real time: the fake clock is moved on by 300000 ms while the program
         // is supposed to be running.
         c.programs.whileRunning = [&c] { c.clock.Advance(300000); };
         c.script.Sysop(kAltD, 170000);
       },
       301000},
  };
  for (const Case& c : cases) {
    for (bool keyAfterwards : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keyAfterwards ? ", then a key" : ", then idle"));
      ScriptedCall call;
      UseDropFile(call, "COM1", "0");
      c.handler(call);
      // The delay counts from the script step before it, so the key comes 345000 ms or more after
      // the wait began. That is far beyond the first limit but within 180 seconds of the handler's
      // end, so it is taken only if the limit was started afresh.
      if (keyAfterwards) call.script.Caller("k", 175000);
      int64_t startedAt = 0, endedAt = -1;
      std::string key;
      EXPECT_EQ(call.RunDoor([&](Door& door) {
        door.SetClosingHook([&] { endedAt = call.clock.MonotonicMs(); });
        startedAt = call.clock.MonotonicMs();
        key = door.GetKey();
        door.SetClosingHook(nullptr);
      }), 0);
      if (keyAfterwards) {
        EXPECT_EQ(key, "k");
        EXPECT_EQ(endedAt, -1);
      } else {
        // For the shell this is 170000 + 301000 = 471000, so the call has to end between 651000
        // and 656000 ms after the start. The 5000 ms of slack is there because handlerMs is
        // approximate.
        const int64_t handlerEnd = 170000 + c.handlerMs;
        EXPECT_GE(endedAt - startedAt, handlerEnd + kLimitMs);
        EXPECT_LE(endedAt - startedAt, handlerEnd + kLimitMs + 5000);
        const std::string bytes = call.CallerBytes();
        // Only the tail is compared, since a chat or shell sends the caller text of its own before
        // the notice.
        EXPECT_EQ(Visible(bytes.substr(bytes.size() - kPlainIdleNotice.size())), Visible(kPlainIdleNotice));
      }
    }
  }
}

// The counterpart of the default wait: with KeyWait::kText nothing typed is thrown away except
// NULs. "hello" arriving in one burst gives five keys over five calls, where a question would keep
// only the "h".
TEST(GetKey, TextWaitsTakeEveryKeyTypedAheadInOrder) {
  struct Case {
    const char* name;
    std::function<void(ScriptedCall&)> arrange;
    std::vector<std::string> keys;
  } cases[] = {
      {"keys that arrive together", [](ScriptedCall& c) { c.script.Caller("hello"); }, {"h", "e", "l", "l", "o"}},
      {"two bursts", [](ScriptedCall& c) { c.script.Caller("ab").Caller("cd"); }, {"a", "b", "c", "d"}},
      {"NULs inside a burst hold nothing back", [](ScriptedCall& c) { c.script.Caller("\0a\0\0b\0"s); },
       {"a", "b"}},
      {"a local key between two caller keys", [](ScriptedCall& c) { c.script.Caller("x").Sysop("s").Caller("y"); },
       {"x", "s", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    std::vector<std::string> keys;
    EXPECT_EQ(RunArranged(call, "COM1", c.arrange, [&](Door& door) {
      for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(door.GetKey(KeyWait::kText));
    }), 0);
    EXPECT_EQ(keys, c.keys);
  }
}

// The sysop's keyboard drops what was typed before every wait, text or not.
// The sysop's keys follow the caller's rule: a text wait keeps those typed before
// it, in order (in local mode the sysop is the caller); a question drops them.
TEST(GetKey, TextWaitsKeepTheLocalKeysTypedBeforeThemAndQuestionsDropThem) {
  // Runs all four pairs of port and kind of wait, because the rule for the sysop's keys must not
  // depend on whether a caller is on the line.
  for (const char* port : {"COM1", "COM0"}) {
    for (const KeyWait wait : {KeyWait::kText, KeyWait::kQuestion}) {
      SCOPED_TRACE(std::string(port) + (wait == KeyWait::kText ? ", text" : ", a question"));
      ScriptedCall call;
      UseDropFile(call, port, "0");
      call.script.Sysop("k");
      std::vector<std::string> keys;
      EXPECT_EQ(call.RunDoor([&](Door& door) {
        call.script.sysopKeys.push_back("q");
        call.script.sysopKeys.push_back(kLeftArrow);
        keys.push_back(door.GetKey(wait));
        if (wait == KeyWait::kText) {
          keys.push_back(door.GetKey(wait));
          keys.push_back(door.GetKey(wait));
        }
      }), 0);
      // "k" comes last in the text case because the script delivers it only during a wait, after
      // the two keys that were already at the keyboard. In the question case those two are dropped
      // and "k" is the single answer.
      const std::vector<std::string> expected =
          wait == KeyWait::kText ? std::vector<std::string>{"q", kLeftArrow, "k"} : std::vector<std::string>{"k"};
      EXPECT_EQ(keys, expected);
    }
  }
}

// A paste longer than the door's queue of the sysop's keys: the rest waits at the
// keyboard and comes in its turn.
TEST(GetKey, APasteLongerThanTheQueueLosesNoKey) {
  ScriptedCall call;
  UseDropFile(call, "COM0", "0");
  std::string paste;
  // Three times the queue's limit, so the queue must be refilled from the keyboard more than once.
  // The repeating alphabet makes a lost or swapped key visible in the final comparison.
  for (size_t i = 0; i < 3 * KeyReader::kLocalKeyLimit; ++i) paste += char('a' + i % 26);
  std::string taken;
  EXPECT_EQ(call.RunDoor([&](Door& door) {
    // The whole paste is at the keyboard before the first GetKey, one entry for each key, so the
    // queue is overfull from the start.
    for (const char key : paste) call.script.sysopKeys.push_back(std::string(1, key));
    while (taken.size() < paste.size()) taken += door.GetKey(KeyWait::kText);
  }), 0);
  EXPECT_EQ(taken, paste);
}

// The key that chose the door on the board (Synchronet lets it through 0.4 s after
// the door starts) is dropped when it comes alone in the first second, before any
// other key; every other key is the caller's.
TEST(GetKey, TheBoardsLoneEnterInTheFirstSecondIsDropped) {
  // Delays add up from step to step. In "a second ENTER" the two arrive at 100 and 200 ms: the
  // first is dropped and the second kept, although both fall in the first second. In "after
  // another key" the ENTER at 200 ms is kept because "x" came before it. An ENTER at exactly 1000
  // ms already counts as the caller's.
  struct Case {
    const char* name;
    std::function<void(Script&)> arrange;  // then the caller types "ab"
    std::vector<std::string> keys;
  } cases[] = {
      {"CR 0.4 s after the start", [](Script& s) { s.Caller("\r", 400); }, {"a", "b"}},
      {"CR LF", [](Script& s) { s.Caller("\r\n", 400); }, {"a", "b"}},
      {"CR NUL", [](Script& s) { s.Caller("\r\0"s, 400); }, {"a", "b"}},
      {"LF", [](Script& s) { s.Caller("\n", 400); }, {"a", "b"}},
      {"at once", [](Script& s) { s.Caller("\r"); }, {"a", "b"}},
      {"after the first second", [](Script& s) { s.Caller("\r", 1000); }, {"\r", "a", "b"}},
      {"with other keys", [](Script& s) { s.Caller("\rx", 400); }, {"\r", "x", "a", "b"}},
      {"after another key", [](Script& s) { s.Caller("x", 100).Caller("\r", 100); }, {"x", "\r", "a", "b"}},
      {"a second ENTER", [](Script& s) { s.Caller("\r", 100).Caller("\r", 100); }, {"\r", "a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    UseDropFile(call, "COM1", "0");
    c.arrange(call.script);
    // Separate steps a moment apart. After an ENTER at 400 ms they arrive at about 410 and 420 ms,
    // still inside the first second, which shows that dropping the ENTER does not cost the caller
    // the keys behind it.
    call.script.Caller("a", 10).Caller("b", 10);
    std::vector<std::string> keys;
    EXPECT_EQ(call.RunDoor([&](Door& door) {
      for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(door.GetKey(KeyWait::kText));
    }), 0);
    EXPECT_EQ(keys, c.keys);
  }
}

// A question drops what came before it and what came with its answer; text that
// follows the question keeps what the caller typed after the answer.
TEST(GetKey, QuestionDropsTypedAheadButTextAfterItKeepsItsKeys) {
  // Traced through: the question discards "typed before" and the sysop's "q", waits, and takes "y"
  // from "yes"; the "es" that came with the answer is dropped. The four text waits then return
  // "o", "k" and, from the next scripted burst, "n", "o".
  ScriptedCall call;
  UseDropFile(call, "COM1", "0");
  call.script.Caller("yes").Caller("no");
  std::vector<std::string> keys;
  EXPECT_EQ(call.RunDoor([&](Door& door) {
    call.script.callerReceived += "typed before";
    call.script.sysopKeys.push_back("q");
    keys.push_back(door.GetKey(KeyWait::kQuestion));
    call.script.callerReceived += "ok";  // after the answer, before the text wait
    for (int i = 0; i < 4; ++i) keys.push_back(door.GetKey(KeyWait::kText));
  }), 0);
  EXPECT_EQ(keys, (std::vector<std::string>{"y", "o", "k", "n", "o"}));
}

// The line is read once for each arrival; a key already read costs nothing more.
TEST(GetKey, ReadsTheLineOnlyWhenTheWaitFoundSomethingThere) {
  // Each key arrives in a step of its own, so three keys need three waits in both cases. A text
  // wait reads once after each wait, 3 in all; a question also reads before waiting to clear the
  // line, which makes 6.
  struct Case {
    const char* name;
    KeyWait wait;
    int64_t reads;  // for the three keys
  } cases[] = {
      {"text", KeyWait::kText, 3},
      {"questions: one more read each, to drop what came before", KeyWait::kQuestion, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    UseDropFile(call, "COM1", "0");
    call.script.Caller("a").Caller("b").Caller("c");
    std::vector<std::string> keys;
    int64_t waits = 0, reads = 0;
    EXPECT_EQ(call.RunDoor([&](Door& door) {
      // Both counters are read inside the body, so waits and reads made while the door starts or
      // ends do not count.
      const int64_t waitsBefore = call.clock.waits, readsBefore = call.lineState.reads;
      for (int i = 0; i < 3; ++i) keys.push_back(door.GetKey(c.wait));
      waits = call.clock.waits - waitsBefore;
      reads = call.lineState.reads - readsBefore;
    }), 0);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(reads, c.reads);
  }
}

// Chat differs from GetKey in two ways: keys typed ahead on both sides are kept, and when both
// sides have a key in the same pass the sysop's comes first.
TEST(GetChatKey, ReportsTheSideTheKeyCameFrom) {
  struct Expected {
    std::string key;
    KeySide side;
  };
  struct Case {
    const char* name;
    const char* port;
    std::function<void(ScriptedCall&)> arrange;
    std::vector<Expected> keys;
    // When set, a "z" from the caller is already on the line before the first GetChatKey. It must
    // come after the sysop's "y" typed ahead and before any scripted key.
    bool callerTypedAhead = false;
  } cases[] = {
      {"sysop", "COM1", [](ScriptedCall& c) { c.script.Sysop("s"); }, {{"s", KeySide::kSysop}}},
      {"caller", "COM1", [](ScriptedCall& c) { c.script.Caller("c"); }, {{"c", KeySide::kCaller}}},
      {"local extended key", "COM1", [](ScriptedCall& c) { c.script.Sysop(kLeftArrow); },
       {{kLeftArrow, KeySide::kSysop}}},
      {"caller characters that arrive together are all keys", "COM1",
       [](ScriptedCall& c) { c.script.Caller("ab").Sysop("s"); },
       {{"a", KeySide::kCaller}, {"b", KeySide::kCaller}, {"s", KeySide::kSysop}}},
      {"both in one pass: the sysop's key first, then the caller's", "COM1", KeysOnBothSidesInOnePass,
       {{"l", KeySide::kSysop}, {"c", KeySide::kCaller}, {"d", KeySide::kCaller}}},
      {"the caller's keys typed ahead are kept", "COM1", [](ScriptedCall& c) { c.script.Sysop("s"); },
       {{"z", KeySide::kCaller}, {"s", KeySide::kSysop}}, true},
      {"local mode", "COM0", [](ScriptedCall& c) { c.script.Sysop("s"); }, {{"s", KeySide::kSysop}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    std::vector<ChatKey> keys;
    EXPECT_EQ(RunArranged(call, c.port, c.arrange, [&](Door& door) {
      if (c.callerTypedAhead) call.script.callerReceived += "z";
      // The sysop's key typed ahead is kept as the caller's are, and comes first.
      call.script.sysopKeys.push_back("y");
      // One call more than c.keys holds, because the "y" put in above comes first in every case.
      for (size_t i = 0; i <= c.keys.size(); ++i) keys.push_back(door.GetChatKey());
    }), 0);
    std::vector<Expected> expected{{"y", KeySide::kSysop}};
    expected.insert(expected.end(), c.keys.begin(), c.keys.end());
    // Must stop the test on a mismatch: if the call ended early, keys is shorter than expected and
    // the loop below would index past its end.
    ASSERT_EQ(keys.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(keys[i].key, expected[i].key) << i;
      EXPECT_EQ(keys[i].side, expected[i].side) << i;
    }
  }
}

TEST(GetChatKey, EndsTheCallAfter180SecondsWithoutAKey) {
  ScriptedCall call;
  UseDropFile(call, "COM1", "0");
  int64_t startedAt = 0, endedAt = -1;
  size_t bytesBefore = 0;
  EXPECT_EQ(call.RunDoor([&](Door& door) {
    // The hook is left in place, unlike in the GetKey tests, because the call is meant to end
    // inside GetChatKey.
    door.SetClosingHook([&] { endedAt = call.clock.MonotonicMs(); });
    startedAt = call.clock.MonotonicMs();
    bytesBefore = call.CallerBytes().size();
    door.GetChatKey();
  }), 0);
  EXPECT_EQ(endedAt - startedAt, kLimitMs);
  EXPECT_EQ(Visible(call.CallerBytes().substr(bytesBefore)), Visible(kPlainIdleNotice));
}

// One GetLine (or GetMessageText) over a plain caller: its text, the caller's bytes,
// the first screen row and the bells rung on the local screen.
struct LineRun {
  std::string text;
  std::string bytes;
  std::string row1;
  // Counted on the door's own screen. A bell sent to the caller appears in bytes as \x07 instead.
  int localBells = 0;
  int64_t waits = 0;
  // Filled only when RunLine is asked to read one more key after the line.
  std::string nextKey;
};

// Scripts the keys, starts a plain call and measures only around read, so the door's opening and
// closing output stays out of bytes and waits. read picks the method under test and its arguments.
LineRun RunLine(const std::function<void(Script&)>& keys, const std::function<std::string(Door&)>& read,
                bool readNextKey = false) {
  ScriptedCall call;
  UseDropFile(call, "COM1", "0");
  keys(call.script);
  LineRun run;
  call.RunDoor([&](Door& door) {
    const size_t before = call.CallerBytes().size();
    const int64_t waitsBefore = call.clock.waits;
    run.text = read(door);
    run.bytes = call.CallerBytes().substr(before);
    run.waits = call.clock.waits - waitsBefore;
    run.row1 = call.ScreenRow(1);
    // Cuts the blanks that pad the row. On a row of blanks alone find_last_not_of gives npos, and
    // npos + 1 wraps to 0, so the whole string is erased.
    run.row1.erase(run.row1.find_last_not_of(' ') + 1);
    run.localBells = door.Screen().BellCount();
    // This is a question wait, which drops what has already arrived. A scripted key therefore
    // comes back here only if read never waited for it.
    if (readNextKey) run.nextKey = door.GetKey();
  });
  return run;
}

constexpr LineMode kAny = LineMode::kAnyKey, kLetters = LineMode::kLettersAndBlank,
                   kDigits = LineMode::kDigitsAndBlank;

// The refused keys are the neighbours of the allowed ranges: "/" and ":" lie directly around the
// digits, "@" and "{" around A to z. A key that finds the line full rings too, and nothing is
// stored: with length 3, "abcd" rings on "d", two backspaces leave "a", and "xy" makes "axy".
// ENTER alone is sent late, since a lone ENTER in the first second would be dropped.
TEST(GetLine, TakesTheKeysItsModeAllowsAndRingsForOthers) {
  struct Case {
    const char* name;
    int length;
    LineMode mode;
    std::function<void(Script&)> keys;
    std::string text;
    // The echo, with bells, in order. An erased character is backspace, blank, backspace. Some
    // literals are split after \x07 because a digit directly behind it would be read as part of
    // the hex escape.
    std::string bytes;
  } cases[] = {
      {"colour 7", 2, kDigits, [](Script& s) { s.CallerTypes("7\r"); }, "7", "7\r\n"},
      {"colour 12", 2, kDigits, [](Script& s) { s.CallerTypes("12\r"); }, "12", "12\r\n"},
      {"two blanks", 2, kDigits, [](Script& s) { s.CallerTypes("  \r"); }, "  ", "  \r\n"},
      {"a letter rings", 2, kDigits, [](Script& s) { s.CallerTypes("a5\r"); }, "5", "\x07" "5\r\n"},
      {"a third digit rings", 2, kDigits, [](Script& s) { s.CallerTypes("123\r"); }, "12", "12\x07\r\n"},
      {"ENTER alone", 2, kDigits, [](Script& s) { s.Caller("\r", kAfterTheBoardsKeysMs); }, "", "\r\n"},
      {"backspace on an empty line does nothing", 2, kDigits, [](Script& s) { s.CallerTypes("\b\b4\r"); }, "4",
       "4\r\n"},
      {"backspace erases one", 2, kDigits, [](Script& s) { s.CallerTypes("1\b2\r"); }, "2", "1\b \b2\r\n"},
      {"digits 0 and 9 are the bounds", 2, kDigits, [](Script& s) { s.CallerTypes("/0:9\r"); }, "09",
       "\x07" "0\x07" "9\r\n"},
      {"letters, the six between them and blank", 10, kLetters, [](Script& s) { s.CallerTypes("Az[`@{5 \r"); },
       "Az[` ", "Az[`\x07\x07\x07 \r\n"},
      {"mode 1 takes control characters and Escape", 70, kAny, [](Script& s) { s.CallerTypes("a\x1b\x01\x7f\xc8\r"); },
       "a\x1b\x01\x7f\xc8", "a\x1b\x01\x7f\xc8\r\n"},
      {"mode 1 takes a local extended key whole, as one place", 2, kAny,
       [](Script& s) { s.Sysop(kLeftArrow).Caller("b").Caller("c").Caller("\r"); }, kLeftArrow + "b",
       kLeftArrow + "b\x07\r\n"},
      {"mode 1 rings when the line is full", 3, kAny, [](Script& s) { s.CallerTypes("abcd\b\bxy\r"); }, "axy",
       "abc\x07\b \b\b \bxy\r\n"},
      {"a colour typed in one burst", 2, kDigits, [](Script& s) { s.Caller("12\r"); }, "12", "12\r\n"},
      {"a burst past the line's end", 2, kDigits, [](Script& s) { s.Caller("123\b4\r"); }, "14",
       "12\x07\b \b4\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A local extended key fills one place of length but two characters of the text, so the
    // returned string can be longer than length.
    const LineRun run = RunLine(c.keys, [&](Door& door) { return door.GetLine(c.length, c.mode); });
    EXPECT_EQ(Visible(run.text), Visible(c.text));
    EXPECT_EQ(Visible(run.bytes), Visible(c.bytes));
    EXPECT_EQ(run.localBells, 0) << "the bell is the caller's alone";
  }
}

TEST(GetLine, RefusesBadArgumentsWithoutReadingAKey) {
  // The first two pairs have a bad length with a valid mode, the other three a good length with a
  // mode outside the enumeration.
  const std::pair<int, int> arguments[] = {{0, 1}, {-5, 1}, {2, 0}, {2, 4}, {2, -1}};
  for (const auto& [length, mode] : arguments) {
    SCOPED_TRACE(std::to_string(length) + "," + std::to_string(mode));
    // Structured bindings cannot be captured by name in C++17, hence the copies in the capture
    // list. The "x" is there to be found by the extra GetKey: zero waits and "x" as the next key
    // together show that GetLine returned at once.
    const LineRun run = RunLine([](Script& s) { s.Caller("x"); },
                                [length = length, mode = mode](Door& door) {
                                  // The cast is what lets numbers without an enumerator reach
                                  // GetLine's own check.
                                  return door.GetLine(length, static_cast<LineMode>(mode));
                                },
                                true);
    EXPECT_EQ(run.text, "");
    EXPECT_EQ(run.bytes, "");
    EXPECT_EQ(run.waits, 0);
    EXPECT_EQ(run.nextKey, "x");
  }
}

// Stricter than GetLine with kAnyKey, which stores Escape, control characters and local extended
// keys. Blank and "~" are the two ends of the printable range, and both must be accepted.
TEST(GetMessageText, TakesOnlyPrintableCharactersAndRingsForTheRest) {
  struct Case {
    const char* name;
    int length;
    std::function<void(Script&)> keys;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"control, Escape, 127, 255, local keys", 70,
       [](Script& s) {
         // Escape, tab, 1, 127 and 255 ring once each, and the left arrow rings once although it
         // is two characters: six bells between "a" and the blank.
         s.CallerTypes("a\x1b\t\x01\x7f\xff").Sysop(kLeftArrow).CallerTypes(" ~\r");
       },
       "a ~", "a" + std::string(6, '\x07') + " ~\r\n"},
      {"backspace and a full line", 2, [](Script& s) { s.CallerTypes("\bab\bcd\r"); }, "ac",
       "ab\b \bc\x07\r\n"},
      {"ENTER alone", 70, [](Script& s) { s.Caller("\r", kAfterTheBoardsKeysMs); }, "", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineRun run = RunLine(c.keys, [&](Door& door) { return door.GetMessageText(c.length); });
    EXPECT_EQ(Visible(run.text), Visible(c.text));
    EXPECT_EQ(Visible(run.bytes), Visible(c.bytes));
    EXPECT_EQ(run.localBells, 0);
  }
}

// The prompt is given with colour sequences in both cases, and the plain caller must get it
// without them. It is 26 characters wide either way, since the sequences take no room on the
// screen, so the same erasure fits both.
TEST(WaitForEnter, IgnoresOtherKeysAndErasesTheWholePrompt) {
  const std::string prompt = "\x1b[1;36mPress \x1b[34m[\x1b[37mENTER\x1b[34m]\x1b[36m to continue.";
  struct Case {
    const char* graphics;
    std::string shown;
  } cases[] = {
      {"0", "Press [ENTER] to continue."},
      {"1", prompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graphics);
    ScriptedCall call;
    UseDropFile(call, "COM1", c.graphics);
    // None of the keys before the last may end the wait, not even a line feed; only the carriage
    // return does.
    call.script.CallerTypes("x \x1b\b\n").Sysop(kLeftArrow).CallerTypes("\r");
    // A burst of its own, delivered during the next wait. If WaitForEnter waited once more after
    // its ENTER, this text would already have arrived and GetKey would not return its "a".
    call.script.Caller("after");
    std::string bytes, row1, nextKey;
    EXPECT_EQ(call.RunDoor([&](Door& door) {
      const size_t before = call.CallerBytes().size();
      door.WaitForEnter(prompt);
      bytes = WithoutStatusSaves(call.CallerBytes().substr(before));
      // Taken before the next GetKey, so it shows the local screen as WaitForEnter left it: the
      // prompt has to be gone there as well as on the caller's side.
      row1 = call.ScreenRow(1);
      nextKey = door.GetKey();
    }), 0);
    EXPECT_EQ(Visible(bytes), Visible(c.shown + Erased(26)));
    EXPECT_EQ(row1, std::string(80, ' '));
    EXPECT_EQ(nextKey, "a") << "ENTER ended the wait and nothing more was read";
  }
}

}  // namespace
}  // namespace quorlin::testing
