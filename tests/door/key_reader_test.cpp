// The key reader on its own, over the caller's line and the sysop's key queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/key_reader.h"
#include "doubles/door_parts.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

// Base-class members are constructed before those of the derived struct, so what keys is built
// from exists by then. A test scripts the caller through script, asks keys for one key at a time,
// and reads from control how the call ended.
struct KeyReaderParts : DoorParts {
  KeyReader keys{state, fossil, clock, writer, callerCharset, control};
};

// Each case waits exactly as often as it expects keys, because a wait with nothing left to read
// would run to the inactivity limit and leave through ProgramEnd. A key swallowed with a sequence
// or a question shows as the following key in its place: "abc" then "d" gives "a", "d" to a
// question.
TEST(KeyReader, TextTakesKeysTypedTogetherOneByOneAndATerminalsKeySequenceAsItsEscape) {
  struct Case {
    const char* name;
    KeyWait wait;
    std::vector<std::string> packets;  // what the caller's terminal sends, one write each, a moment apart
    std::vector<std::string> keys;     // what successive waits return
  } cases[] = {
      {"text: keys typed together", KeyWait::kText, {"abc"}, {"a", "b", "c"}},
      {"question: the rest of the packet goes with the answer", KeyWait::kQuestion, {"abc", "d"}, {"a", "d"}},
      {"text: cursor key", KeyWait::kText, {"\x1b[Ax"}, {"\x1b", "x"}},
      {"text: function key with parameters", KeyWait::kText, {"\x1b[18~z"}, {"\x1b", "z"}},
      {"text: ESC O key", KeyWait::kText, {"\x1bOPy"}, {"\x1b", "y"}},
      {"text: Alt-x", KeyWait::kText, {"\x1bxy"}, {"\x1b", "y"}},
      {"text: a lone Escape, then a key", KeyWait::kText, {"\x1b", "q"}, {"\x1b", "q"}},
      {"text: Escape before a control key keeps the key", KeyWait::kText, {"\x1b\r"}, {"\x1b", "\r"}},
      {"text: NULs are no keys", KeyWait::kText, {"\0a\0\0b"s}, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyReaderParts parts;
    // Farther apart than the wait for the rest of a key, which joins what comes sooner.
    for (size_t i = 0; i < c.packets.size(); ++i) {
      // The first packet is there at once, a later one after twice the joining time. That gap is
      // what makes a lone Escape a key of its own: a "q" arriving sooner would be taken as the
      // rest of the Escape, as the x of Alt-x is.
      parts.script.Caller(c.packets[i], i == 0 ? 0 : 2 * KeyReader::kRestOfKeyMs);
    }
    std::vector<std::string> keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(parts.keys.GetKey(c.wait));
    EXPECT_EQ(keys, c.keys);
    EXPECT_FALSE(parts.control.ended);
  }
}

// The caller's keys through the character set: what successive waits return, the
// bells the caller hears, and what the call is found to be.
TEST(KeyReader, DecodesTheCallersCharactersWaitsForTheirRestAndRingsForWhatIsNone) {
  struct Packet {
    std::string bytes;
    int64_t delayMs = 0;  // after the door starts waiting
  };
  struct Case {
    const char* name;
    Charset given;
    KeyWait wait;
    std::vector<Packet> packets;
    std::vector<std::string> keys;
    std::string bells;
    Charset after;
  } cases[] = {
      {"a UTF-8 letter is its CP437 byte", Charset::kUtf8, KeyWait::kText, {{"\xc3\xbc\xc2\xbd"}}, {"\x81", "\xab"}, "",
       Charset::kUtf8},
      {"a letter split between two reads is joined", Charset::kUtf8, KeyWait::kText,
       {{"\xe2\x94"}, {"\x80x", KeyReader::kRestOfKeyMs - 1}}, {"\xc4", "x"}, "", Charset::kUtf8},
      {"a lead byte whose rest does not come is dropped, with one bell", Charset::kUtf8, KeyWait::kText,
       {{"\xc3"}, {"a", KeyReader::kRestOfKeyMs + 1}}, {"a"}, "\x07", Charset::kUtf8},
      {"a burst of bytes that are no character rings once", Charset::kUtf8, KeyWait::kText,
       {{"\x80\xbf\xc0\xaf\xed\xa0\x80\xf5" "b"}}, {"b"}, "\x07", Charset::kUtf8},
      {"each character CP437 lacks rings", Charset::kUtf8, KeyWait::kText,
       {{"\xe2\x80\x93\xf0\x9f\x98\x80" "c"}}, {"c"}, "\x07\x07", Charset::kUtf8},
      {"a question drops a character CP437 lacks and what came with it", Charset::kUtf8, KeyWait::kQuestion,
       {{"\xd0\x96y"}, {"n", 1000}}, {"n"}, "", Charset::kUtf8},
      {"a question takes a whole letter as its key", Charset::kAuto, KeyWait::kQuestion,
       {{"\xc3\xbcy"}, {"n", 1000}}, {"\x81", "n"}, "", Charset::kUtf8},
      {"a CP437 lead byte typed alone is a letter of a CP437 call", Charset::kAuto, KeyWait::kText,
       {{"\xe1"}, {"e\x81", KeyReader::kRestOfKeyMs + 1}}, {"\xe1", "e", "\x81"}, "", Charset::kCp437},
      {"CP437 bytes pass as they are", Charset::kCp437, KeyWait::kText, {{"\xc3\xbc"}}, {"\xc3", "\xbc"}, "",
       Charset::kCp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyReaderParts parts;
    // The reader has been built by now, so the case counts on it working with this very object.
    // The reader also writes its finding back here, which is why Current() is compared after the
    // keys: kAuto becomes kUtf8 after a whole letter and kCp437 after a lone \xe1.
    parts.callerCharset = CallerCharset(c.given);
    for (const Packet& packet : c.packets) parts.script.Caller(packet.bytes, packet.delayMs);
    std::vector<std::string> keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(parts.keys.GetKey(c.wait));
    EXPECT_EQ(keys, c.keys);
    // Bells are held like other output for the caller, so without this step sent could still lack
    // them.
    parts.fossil.SendHeldOutput();
    EXPECT_EQ(Visible(parts.lineState.sent), Visible(c.bells));
    EXPECT_EQ(parts.callerCharset.Current(), c.after);
    EXPECT_FALSE(parts.control.ended);
  }
}

// Queuing 300 keys tests the bound only while kLocalKeyLimit is below 300; with a larger limit all
// 300 would be held and the count would not match.
TEST(KeyReader, HoldsAtMostItsLimitOfSysopKeysAndDropsThemBeforeAQuestion) {
  KeyReaderParts parts;
  for (int key = 0; key < 300; ++key) parts.keys.QueueLocalKey(std::string(1, char('a' + key % 26)));
  // An empty string from PopLocalKey marks the end of the queue. Draining it completely also gives
  // the second half of the test an empty queue to start from.
  int held = 0;
  while (!parts.keys.PopLocalKey().empty()) ++held;
  EXPECT_EQ(held, int(KeyReader::kLocalKeyLimit));

  parts.keys.QueueLocalKey("x");
  parts.script.Caller("y");
  EXPECT_EQ(parts.keys.GetKey(KeyWait::kText), "x") << "text keeps what the sysop typed ahead";
  parts.keys.QueueLocalKey("z");
  // The "y" was scripted before the first wait, which returned the sysop's "x" and left it unread.
  // The question discards the queued "z" but still answers with this key from the line.
  EXPECT_EQ(parts.keys.GetKey(KeyWait::kQuestion), "y") << "a question drops it";
}

TEST(KeyReader, AWaitWithoutAKeyReturnsToTheBoardAtItsLimit) {
  KeyReaderParts parts;
  const int64_t started = parts.clock.MonotonicMs();
  EXPECT_THROW(parts.keys.GetKey(), ProgramEnd);
  EXPECT_EQ(parts.control.ended, CallEnd::kInactivity);
  // The fake clock moves on while the door waits, so no real time passes. Equality demands that
  // the wait stops exactly at the limit and not some polling step later.
  EXPECT_EQ(parts.clock.MonotonicMs() - started, KeyReader::kInactivitySeconds * 1000);
}

}  // namespace
}  // namespace quorlin::testing
