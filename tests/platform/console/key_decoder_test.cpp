/*
 * Checks how KeyDecoder turns the results of wget_wch into DOS keys: one CP437 byte for a
 * character, or a NUL and a scan code for an extended key. The tables run through Check and
 * Decode, which feeds a new decoder for each case, flushes it where the input runs dry and
 * collects the keys after each step. ESC is held back until the next input or a flush settles
 * whether it begins Alt-D. The last test calls the decoder directly to see that held state and the
 * order of queued keys.
 */
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

// ncurses reads this macro while curses.h is parsed, to decide whether to declare its
// wide-character interface, so it has to come before the include.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <string>
#include <vector>

namespace quorlin {
namespace {

using namespace std::string_literals;

// One result of wget_wch, or kDry for "nothing more is waiting".
struct Input {
  int status;
  wint_t value;
};
// Must differ from OK, ERR and KEY_CODE_YES, or Decode would flush where it should feed.
constexpr int kDry = -100;

Input Char(wint_t value) { return {OK, value}; }
// The status is what separates a key code from a character of the same number: KEY_UP is 259,
// which as a character would be U+0103.
Input Func(int code) { return {KEY_CODE_YES, static_cast<wint_t>(code)}; }
constexpr Input kNothing{kDry, 0};

// The end of the inputs is not a flush. An ESC still held then gives no key, which is why the
// cases that expect a lone Escape add kNothing.
std::vector<std::string> Decode(bool unicode, const std::vector<Input>& inputs) {
  KeyDecoder decoder(unicode);
  std::vector<std::string> keys;
  for (const Input& input : inputs) {
    if (input.status == kDry) {
      decoder.Flush();
    } else {
      decoder.Feed(input.status, input.value);
    }
    while (std::optional<std::string> key = decoder.TakeKey()) keys.push_back(*key);
  }
  return keys;
}

struct Case {
  const char* name;
  std::vector<Input> inputs;
  std::vector<std::string> keys;
};

void Check(bool unicode, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Decode(unicode, c.inputs), c.keys) << c.name;
}

TEST(KeyDecoderTest, FunctionKeysGiveScanCodes) {
  // The s suffix keeps the leading NUL; a plain literal would end there and compare as an empty
  // string. F1 to F10 run from 3B to 44, so F7 is 3B + 6 = 41, while F11 and F12 stand apart at 85
  // and 86.
  Check(true, {
      {"F1", {Func(KEY_F(1))}, {"\0\x3b"s}},
      {"F7", {Func(KEY_F(7))}, {"\0\x41"s}},
      {"F8", {Func(KEY_F(8))}, {"\0\x42"s}},
      {"F10", {Func(KEY_F(10))}, {"\0\x44"s}},
      {"F11", {Func(KEY_F(11))}, {"\0\x85"s}},
      {"F12", {Func(KEY_F(12))}, {"\0\x86"s}},
      {"Home", {Func(KEY_HOME)}, {"\0\x47"s}},
      {"Up", {Func(KEY_UP)}, {"\0\x48"s}},
      {"PgUp", {Func(KEY_PPAGE)}, {"\0\x49"s}},
      {"Left", {Func(KEY_LEFT)}, {"\0\x4b"s}},
      {"Right", {Func(KEY_RIGHT)}, {"\0\x4d"s}},
      {"End", {Func(KEY_END)}, {"\0\x4f"s}},
      {"Down", {Func(KEY_DOWN)}, {"\0\x50"s}},
      {"PgDn", {Func(KEY_NPAGE)}, {"\0\x51"s}},
      {"Ins", {Func(KEY_IC)}, {"\0\x52"s}},
      {"Del", {Func(KEY_DC)}, {"\0\x53"s}},
      {"keypad corners", {Func(KEY_A1), Func(KEY_A3), Func(KEY_C1), Func(KEY_C3)},
       {"\0\x47"s, "\0\x49"s, "\0\x4f"s, "\0\x51"s}},
      {"Find and Select keys stand for Home and End", {Func(KEY_FIND), Func(KEY_SELECT)},
       {"\0\x47"s, "\0\x4f"s}},
      {"Shift-Tab", {Func(KEY_BTAB)}, {"\0\x0f"s}},
      {"unknown keys are dropped", {Func(KEY_MOUSE), Func(KEY_RESIZE), Func(KEY_F(20)), Func(KEY_MAX + 5)},
       {}},
  });
}

TEST(KeyDecoderTest, EscapeThenDIsAltD) {
  // In ESC ESC d the second ESC releases the first as a key and is held in its place, so the d
  // still makes Alt-D, scan code 20. A flush between ESC and d gives up the hold, and both come
  // out as typed.
  Check(true, {
      {"ESC d", {Char(27), Char('d')}, {"\0\x20"s}},
      {"ESC D", {Char(27), Char('D')}, {"\0\x20"s}},
      {"lone ESC", {Char(27), kNothing}, {"\x1b"}},
      {"ESC held until input runs dry", {Char(27)}, {}},
      {"ESC then another letter is both keys", {Char(27), Char('x')}, {"\x1b", "x"}},
      {"ESC ESC d", {Char(27), Char(27), Char('d')}, {"\x1b", "\0\x20"s}},
      {"ESC then a function key", {Char(27), Func(KEY_F(10))}, {"\x1b", "\0\x44"s}},
      {"ESC then Enter", {Char(27), Func(KEY_ENTER)}, {"\x1b", "\r"}},
      {"ESC, dry, then d is Escape and d", {Char(27), kNothing, Char('d')}, {"\x1b", "d"}},
      {"d alone is a letter", {Char('d'), Char('D')}, {"d", "D"}},
      {"dry without ESC gives nothing", {kNothing, kNothing}, {}},
  });
}

TEST(KeyDecoderTest, EnterAndBackspaceVariants) {
  Check(true, {
      {"CR", {Char('\r')}, {"\r"}},
      {"LF", {Char('\n')}, {"\r"}},
      {"KEY_ENTER", {Func(KEY_ENTER)}, {"\r"}},
      {"BS", {Char(8)}, {"\b"}},
      {"DEL", {Char(127)}, {"\b"}},
      {"KEY_BACKSPACE", {Func(KEY_BACKSPACE)}, {"\b"}},
  });
}

TEST(KeyDecoderTest, OrdinaryCharacters) {
  // Characters are mapped through the code page, not by value: U+00E9 gives 82, and U+0085 is
  // dropped although 85 is a CP437 letter.
  Check(true, {
      {"printable", {Char('a'), Char('Z'), Char(' '), Char('~'), Char('5')}, {"a", "Z", " ", "~", "5"}},
      {"control keys are keys", {Char(3), Char(9), Char(26), Char(1)}, {"\x03", "\t", "\x1a", "\x01"}},
      {"NUL would look like an extended key", {Char(0)}, {}},
      {"Latin-1 letters become their code page 437 bytes",
       {Char(0xE9), Char(0xC4), Char(0xFC), Char(0xDF)}, {"\x82", "\x8e", "\x81", "\xe1"}},
      {"other code page 437 glyphs", {Char(0x2592), Char(0x2554), Char(0x03C0), Char(0x00A0)},
       {"\xb1", "\xc9", "\xe3", "\xff"}},
      {"characters without a byte are dropped", {Char(0x20AC), Char(0x4E2D), Char(0x1F600), Char(0x85)},
       {}},
      {"glyphs of control codes do not become control keys", {Char(0x263A), Char(0x2302)}, {}},
      {"in UTF-8, U+00E4 is a-umlaut, not Meta-D", {Char(0xE4)}, {"\x84"}},
  });
}

TEST(KeyDecoderTest, BytesBeyondAsciiAreMetaOutsideUtf8) {
  // Without Unicode the top bit means Meta: 0x80 | 'd' is E4, the value the test above reads as
  // a-umlaut.
  Check(false, {
      {"Meta-d", {Char(0x80 | 'd')}, {"\0\x20"s}},
      {"Meta-D", {Char(0x80 | 'D')}, {"\0\x20"s}},
      {"other Meta keys are dropped", {Char(0x80 | 'x'), Char(0xFF), Char(0x80)}, {}},
      {"ESC d still works", {Char(27), Char('d')}, {"\0\x20"s}},
      {"ASCII as usual", {Char('a'), Char(127)}, {"a", "\b"}},
  });
}

TEST(KeyDecoderTest, KeysComeOutInOrderAndIgnoreErrorStatus) {
  KeyDecoder decoder(true);
  decoder.Feed(ERR, 'q');
  decoder.Feed(OK, 27);
  EXPECT_TRUE(decoder.HoldsEscape());
  decoder.Feed(OK, 'a');
  EXPECT_FALSE(decoder.HoldsEscape());
  // Nothing is taken between the feeds, so Escape, 'a' and Up have to queue; 'q' came with ERR and
  // leaves no key.
  decoder.Feed(KEY_CODE_YES, KEY_UP);
  EXPECT_EQ(decoder.TakeKey(), "\x1b");
  EXPECT_EQ(decoder.TakeKey(), "a");
  EXPECT_EQ(decoder.TakeKey(), "\0\x48"s);
  EXPECT_EQ(decoder.TakeKey(), std::nullopt);
}

}  // namespace
}  // namespace quorlin
