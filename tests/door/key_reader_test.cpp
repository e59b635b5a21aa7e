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

struct KeyReaderParts : DoorParts {
  KeyReader keys{state, fossil, clock, writer, control};
};

TEST(KeyReader, TextTakesKeysTypedTogetherOneByOneAndATerminalsKeySequenceAsItsEscape) {
  struct Case {
    const char* name;
    KeyWait wait;
    std::vector<std::string> packets;  // what the caller's terminal sends, one write each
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
    for (const std::string& packet : c.packets) parts.script.Caller(packet);
    std::vector<std::string> keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(parts.keys.GetKey(c.wait));
    EXPECT_EQ(keys, c.keys);
    EXPECT_FALSE(parts.control.ended);
  }
}

TEST(KeyReader, HoldsAtMostItsLimitOfSysopKeysAndDropsThemBeforeAQuestion) {
  KeyReaderParts parts;
  for (int key = 0; key < 300; ++key) parts.keys.QueueLocalKey(std::string(1, char('a' + key % 26)));
  int held = 0;
  while (!parts.keys.PopLocalKey().empty()) ++held;
  EXPECT_EQ(held, int(KeyReader::kLocalKeyLimit));

  parts.keys.QueueLocalKey("x");
  parts.script.Caller("y");
  EXPECT_EQ(parts.keys.GetKey(KeyWait::kText), "x") << "text keeps what the sysop typed ahead";
  parts.keys.QueueLocalKey("z");
  EXPECT_EQ(parts.keys.GetKey(KeyWait::kQuestion), "y") << "a question drops it";
}

TEST(KeyReader, AWaitWithoutAKeyReturnsToTheBoardAtItsLimit) {
  KeyReaderParts parts;
  const int64_t started = parts.clock.MonotonicMs();
  EXPECT_THROW(parts.keys.GetKey(), ProgramEnd);
  EXPECT_EQ(parts.control.ended, CallEnd::kInactivity);
  EXPECT_EQ(parts.clock.MonotonicMs() - started, KeyReader::kInactivitySeconds * 1000);
}

}  // namespace
}  // namespace quorlin::testing
