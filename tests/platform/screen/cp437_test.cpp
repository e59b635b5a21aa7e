/*
 * Checks three conversions for code page 437: a byte to its Unicode glyph, a byte to a printable
 * ASCII look-alike, and a Unicode character back to its byte. The first tests compare whole
 * strings, converted byte by byte through two small helpers, with spelled-out results. The later
 * ones sweep ranges of bytes, so that an entry no example names is still held to a rule.
 */
#include "platform/screen/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace quorlin {
namespace {

// The cast keeps a byte such as 0xCD at 205 where plain char is signed and would hold it as a
// negative number.
std::wstring UnicodeOf(const std::string& bytes) {
  std::wstring text;
  for (char byte : bytes) text += Cp437ToUnicode(static_cast<uint8_t>(byte));
  return text;
}

std::string AsciiOf(const std::string& bytes) {
  std::string text;
  for (char byte : bytes) text += Cp437ToAscii(static_cast<uint8_t>(byte));
  return text;
}

// A framed status box as the door draws it, row by row.
const std::string kBoxTop = "\xd5\xcd\xcd\xb8";     // ╒══╕
// A and B are written as escapes because a hex escape takes in every hex digit after it: "\xb3AB"
// would be read as one oversized character.
const std::string kBoxMiddle = "\xb3\x41\x42\xb3";  // │AB│
const std::string kBoxBottom = "\xd4\xcd\xcd\xbe";  // ╘══╛

TEST(Cp437Test, BoxDrawingInUnicode) {
  EXPECT_EQ(UnicodeOf(kBoxTop), L"\u2552\u2550\u2550\u2555");
  EXPECT_EQ(UnicodeOf(kBoxMiddle), L"\u2502AB\u2502");
  EXPECT_EQ(UnicodeOf(kBoxBottom), L"\u2558\u2550\u2550\u255b");
  EXPECT_EQ(UnicodeOf("\xc9\xcb\xbb\xcc\xce\xb9\xc8\xca\xbc\xba"),
            L"\u2554\u2566\u2557\u2560\u256c\u2563\u255a\u2569\u255d\u2551");
  EXPECT_EQ(UnicodeOf("\xda\xc2\xbf\xc3\xc5\xb4\xc0\xc1\xd9\xc4"),
            L"\u250c\u252c\u2510\u251c\u253c\u2524\u2514\u2534\u2518\u2500");
  EXPECT_EQ(UnicodeOf("\xb0\xb1\xb2\xdb\xdc\xdd\xde\xdf\xfe"),
            L"\u2591\u2592\u2593\u2588\u2584\u258c\u2590\u2580\u25a0");
}

TEST(Cp437Test, BoxDrawingInAscii) {
  EXPECT_EQ(AsciiOf(kBoxTop), "+==+");
  EXPECT_EQ(AsciiOf(kBoxMiddle), "|AB|");
  EXPECT_EQ(AsciiOf(kBoxBottom), "+==+");
  EXPECT_EQ(AsciiOf("\xda\xc4\xbf\xc9\xcd\xbb\xba\xb3\xdb\xb0"), "+-++=+||##");
}

TEST(Cp437Test, ControlCodeGlyphsBlanksAndTheLastByte) {
  // The length is given because the first byte is zero and would otherwise end the string at once.
  const std::string bytes("\x00\x01\x0c\x20\x7f\xff", 6);
  EXPECT_EQ(UnicodeOf(bytes), L" \u263a\u2640 \u2302\u00a0");
  EXPECT_EQ(AsciiOf(bytes), " o+ ^ ");
  EXPECT_EQ(UnicodeOf("\x02\x03\x10\x11\x18\x19\x1a\x1b"),
            L"\u263b\u2665\u25ba\u25c4\u2191\u2193\u2192\u2190");
  EXPECT_EQ(AsciiOf("\x10\x11\x18\x19\x1a\x1b"), "><^v><");
}

TEST(Cp437Test, LettersAndSymbols) {
  const std::string bytes = "\x80\x81\x82\x84\x8e\x94\x99\x9a\xa4\xa5\xe1\xe3\xf8\xfd\x9c";
  EXPECT_EQ(UnicodeOf(bytes), L"\u00c7\u00fc\u00e9\u00e4\u00c4\u00f6\u00d6\u00dc\u00f1\u00d1\u00df\u03c0\u00b0\u00b2\u00a3");
  EXPECT_EQ(AsciiOf(bytes), "CueaAoOUnNBno2L");
}

TEST(Cp437Test, AsciiStandsForItselfAndLookAlikesArePrintable) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const char shown = Cp437ToAscii(static_cast<uint8_t>(byte));
    EXPECT_TRUE(shown >= 32 && shown <= 126) << byte;
    if (byte >= 32 && byte <= 126) {
      EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(byte)), static_cast<wchar_t>(byte)) << byte;
      EXPECT_EQ(shown, static_cast<char>(byte)) << byte;
    }
  }
}

// Catches the two tables drifting apart: the look-alike must follow from the glyph.
TEST(Cp437Test, EveryLineAndBlockGlyphHasTheMatchingLookAlike) {
  int lines = 0;
  for (int byte = 128; byte < 256; ++byte) {
    const wchar_t glyph = Cp437ToUnicode(static_cast<uint8_t>(byte));
    const char shown = Cp437ToAscii(static_cast<uint8_t>(byte));
    if (glyph >= 0x2500 && glyph < 0x2580) {
      ++lines;
      // Corners and junctions fall through to '+', also those mixing single and double strokes,
      // such as 0x2552.
      const char expected = glyph == 0x2500 ? '-' : glyph == 0x2550 ? '=' : (glyph == 0x2502 || glyph == 0x2551) ? '|' : '+';
      EXPECT_EQ(shown, expected) << byte;
    } else if ((glyph >= 0x2580 && glyph < 0x25A0) || glyph == 0x25A0) {
      EXPECT_EQ(shown, '#') << byte;
    }
  }
  // Without this count the test would pass even if no byte gave a line glyph.
  EXPECT_EQ(lines, 40);  // bytes 179 to 218
}

TEST(Cp437Test, UnicodeFindsTheByteBack) {
  for (int byte = 128; byte < 256; ++byte) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(byte))), byte) << byte;
  }
  // Below 128 a character stands for its own code, so '\r' gives 13, while the picture shown for a
  // control byte finds nothing.
  EXPECT_EQ(UnicodeToCp437(L'A'), 'A');
  EXPECT_EQ(UnicodeToCp437(L'\r'), '\r');
  EXPECT_EQ(UnicodeToCp437(0x263A), std::nullopt);  // the glyph of byte 1
  EXPECT_EQ(UnicodeToCp437(0x20AC), std::nullopt);  // euro sign
  EXPECT_EQ(UnicodeToCp437(-1), std::nullopt);
}

}  // namespace
}  // namespace quorlin
