/*
 * Checks the conversion between a caller's bytes and CP437: byte by byte for input, as whole
 * strings for output. Input cases go through Decoded, which offers each byte to a CallerCharset
 * and settles what is still held at the end; the table then compares the text and the charset the
 * object has arrived at. An object that starts as kAuto stays undecided on ASCII and turns to
 * kUtf8 or kCp437 when later bytes tell. The remaining tests cover ForCaller, the names of the
 * option and the free functions that write UTF-8.
 */
#include "platform/charset/caller_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/charset/utf8.h"

namespace quorlin {
namespace {

using Verdict = CallerCharset::Verdict;

// What the decoder makes of the reads, as one text: characters as their CP437 bytes,
// "{refused}" and "{malformed}" where it said so. After the last read the rest of a
// held character is taken not to come.
std::string Decoded(CallerCharset& charset, const std::vector<std::string>& reads) {
  std::string out;
  auto note = [&out](const CallerCharset::Decoded& decoded) {
    if (decoded.verdict == Verdict::kCharacter) out += char(decoded.character);
    if (decoded.verdict == Verdict::kRefused) out += "{refused}";
    if (decoded.verdict == Verdict::kMalformed) out += "{malformed}";
  };
  // The reads are offered as one stream with no Settle between them, so a sequence begun in one
  // read can end in the next.
  for (const std::string& read : reads) {
    for (const char byte : read) {
      CallerCharset::Decoded decoded;
      // One Decoded carries one verdict, so a byte that breaks off a held sequence is offered
      // again. On a UTF-8 call, C3 then 'a' gives kMalformed with 'a' not taken, and the second
      // offer gives 'a' itself. Without the repeat that letter would be lost.
      do {
        decoded = charset.Offer(uint8_t(byte));
        note(decoded);
      } while (!decoded.byteTaken);
    }
  }
  while (charset.Pending()) note(charset.Settle());
  return out;
}

// `given` is the charset the call starts with and `after` what Current() must report once
// everything is decoded and settled; `expected` is in the notation of Decoded.
struct Case {
  const char* what;
  Charset given;
  std::vector<std::string> reads;
  std::string expected;
  Charset after;
};

TEST(CallerCharsetTest, DecodesMapsRefusesAndTells) {
  // Malformed input is counted by the longest start that could still have become a character: E2
  // 82 before a letter gives one {malformed}, but E0 80 8D gives three, since 80 cannot follow E0.
  // Literals are split, as in "\x9f" "e", because a hex escape would otherwise swallow the
  // following letter as another digit.
  const Case cases[] = {
      {"UTF-8 letters of CP437", Charset::kUtf8, {"Gr\xc3\xbc\xc3\x9f" "e \xc2\xbd \xc2\xa3 \xc3\xb1\xc3\xa9"},
       "Gr\x81\xe1" "e \xab \x9c \xa4\x82", Charset::kUtf8},
      {"box and block characters", Charset::kUtf8, {"\xe2\x94\x80\xe2\x95\x90\xe2\x96\x88"}, "\xc4\xcd\xdb",
       Charset::kUtf8},
      {"characters CP437 lacks", Charset::kUtf8,
       {"\xe2\x80\x93|\xd0\x96|\xf0\x9f\x98\x80|\xe2\x82\xac"},
       "{refused}|{refused}|{refused}|{refused}", Charset::kUtf8},
      // The glyphs the PC shows for control codes and 127 would come back as those codes.
      {"glyphs of control codes and C1 controls", Charset::kUtf8, {"\xe2\x98\xba\xe2\x8c\x82\xc2\x85\xc2\x9b"},
       "{refused}{refused}{refused}{refused}", Charset::kUtf8},
      {"ASCII and control keys pass", Charset::kUtf8, {"a\r\b\x1b[A\x7f"}, "a\r\b\x1b[A\x7f", Charset::kUtf8},
      {"a sequence split between reads", Charset::kUtf8, {"K\xc3", "\xb6ln \xe2", "\x94", "\x80"}, "K\x94ln \xc4",
       Charset::kUtf8},
      {"a lead byte whose rest never comes", Charset::kUtf8, {"ab\xe2\x94"}, "ab{malformed}", Charset::kUtf8},
      {"lone continuation bytes", Charset::kUtf8, {"a\x80\xbf" "b"}, "a{malformed}{malformed}b", Charset::kUtf8},
      {"truncated before a letter", Charset::kUtf8, {"\xc3" "a\xe2\x82" "b"}, "{malformed}a{malformed}b",
       Charset::kUtf8},
      {"truncated before a whole character", Charset::kUtf8, {"\xe2\x82\xc3\xbc"}, "{malformed}\x81",
       Charset::kUtf8},
      // Overlong forms of CR and ESC must never become those keys.
      {"overlong forms", Charset::kUtf8, {"\xc0\x8d|\xc1\x9b|\xe0\x80\x8d|\xf0\x80\x80\x9b"},
       "{malformed}{malformed}|{malformed}{malformed}|{malformed}{malformed}{malformed}|"
       "{malformed}{malformed}{malformed}{malformed}",
       Charset::kUtf8},
      {"surrogates", Charset::kUtf8, {"\xed\xa0\x80\xed\xbf\xbf"},
       "{malformed}{malformed}{malformed}{malformed}{malformed}{malformed}", Charset::kUtf8},
      {"past U+10FFFF", Charset::kUtf8, {"\xf4\x90\x80\x80|\xf5\x80|\xff"},
       "{malformed}{malformed}{malformed}{malformed}|{malformed}{malformed}|{malformed}", Charset::kUtf8},
      {"the last code points that are whole", Charset::kUtf8, {"\xf4\x8f\xbf\xbf\xef\xbf\xbf\xed\x9f\xbf"},
       "{refused}{refused}{refused}", Charset::kUtf8},
      {"CP437 bytes as they are", Charset::kCp437, {"Gr\x81\xe1" "e \xc3\xbc \xab"}, "Gr\x81\xe1" "e \xc3\xbc \xab",
       Charset::kCp437},
      {"ASCII tells nothing", Charset::kAuto, {"plain text\r"}, "plain text\r", Charset::kAuto},
      {"a whole UTF-8 character tells UTF-8", Charset::kAuto, {"Gr\xc3\xbc\xc3\x9f" "e"}, "Gr\x81\xe1" "e",
       Charset::kUtf8},
      {"a character CP437 lacks tells UTF-8 too", Charset::kAuto, {"\xf0\x9f\x98\x80"}, "{refused}",
       Charset::kUtf8},
      {"a stray continuation byte tells CP437", Charset::kAuto, {"Gr\x81\xe1" "e"}, "Gr\x81\xe1" "e",
       Charset::kCp437},
      {"a lead byte alone tells CP437", Charset::kAuto, {"\xe1"}, "\xe1", Charset::kCp437},
      {"held bytes that are not UTF-8 come out as CP437", Charset::kAuto, {"\xe1\x80" "a\xe2\x94" "b"},
       "\xe1\x80" "a\xe2\x94" "b", Charset::kCp437},
      {"a byte UTF-8 never has tells CP437", Charset::kAuto, {"\xfe\xc3\xbc"}, "\xfe\xc3\xbc", Charset::kCp437},
      // CP437 box lines that happen to be UTF-8 (C4 B3 is U+0133): the sysop's --charset settles it.
      {"CP437 box bytes that form UTF-8", Charset::kAuto, {"\xc4\xb3"}, "{refused}", Charset::kUtf8},
      {"once UTF-8, a stray byte is malformed", Charset::kAuto, {"\xc3\xbc\x81"}, "\x81{malformed}",
       Charset::kUtf8},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh object, as a charset once told from the bytes would carry over into
    // the next case.
    CallerCharset charset(c.given);
    EXPECT_EQ(Decoded(charset, c.reads), c.expected) << c.what;
    EXPECT_EQ(charset.Current(), c.after) << c.what;
    EXPECT_FALSE(charset.Pending()) << c.what;
  }
}

TEST(CallerCharsetTest, HoldsALeadByteUntilItsRestOrTheWaitEnds) {
  CallerCharset charset(Charset::kUtf8);
  EXPECT_EQ(charset.Offer(0xe2).verdict, Verdict::kNothingYet);
  EXPECT_EQ(charset.Offer(0x94).verdict, Verdict::kNothingYet);
  EXPECT_TRUE(charset.Pending());
  // E2 94 80 carries the bits of U+2500, 0x2000 + 0x500 + 0, and that box line is C4 in CP437.
  const CallerCharset::Decoded decoded = charset.Offer(0x80);
  EXPECT_EQ(decoded.verdict, Verdict::kCharacter);
  EXPECT_EQ(decoded.character, 0xc4);
  EXPECT_FALSE(charset.Pending());
  // Settling with nothing held reports kNothingYet rather than kMalformed, so a wait that ends
  // after a whole character adds nothing to the input.
  EXPECT_EQ(charset.Settle().verdict, Verdict::kNothingYet);
}

TEST(CallerCharsetTest, EveryCp437CharacterTravelsBothWays) {
  // Starts at 128 because a lone ASCII byte would leave the receiving object at kAuto and fail the
  // check of Current() below.
  for (int byte = 128; byte <= 255; ++byte) {
    const std::string cp437(1, char(byte));
    std::string scratch;
    CallerCharset utf8(Charset::kUtf8);
    // Copied into a string because ForCaller returns a view, which for converted text may point
    // into scratch.
    const std::string sent(utf8.ForCaller(cp437, scratch));
    CallerCharset caller(Charset::kAuto);
    EXPECT_EQ(Decoded(caller, {sent}), cp437) << byte;
    EXPECT_EQ(caller.Current(), Charset::kUtf8) << byte;
  }
}

TEST(CallerCharsetTest, OutputIsEncodedOnlyOnAUtf8Call) {
  const std::string line = "\x1b[1;36m 1: \x1b[0;36mGr\x81\xe1" "e, \xab Preis \xc4\xcd\r\n\a";
  std::string scratch;
  EXPECT_EQ(CallerCharset(Charset::kUtf8).ForCaller(line, scratch),
            "\x1b[1;36m 1: \x1b[0;36mGr\xc3\xbc\xc3\x9f" "e, \xc2\xbd Preis \xe2\x94\x80\xe2\x95\x90\r\n\a");
  // A CP437 call and one still undecided both get the line's bytes as they are. The colour
  // sequences, CR, LF and BEL lie below 128 and so come through the UTF-8 conversion above
  // unchanged too.
  EXPECT_EQ(CallerCharset(Charset::kCp437).ForCaller(line, scratch), line);
  EXPECT_EQ(CallerCharset(Charset::kAuto).ForCaller(line, scratch), line);
  // ASCII needs no copy on any call.
  const std::string_view ascii = "Your Message Currently Reads: ";
  // Comparing the pointers, not the text, shows that the view is the input's own buffer; such a
  // result lives as long as the input does, whatever happens to scratch.
  EXPECT_EQ(CallerCharset(Charset::kUtf8).ForCaller(ascii, scratch).data(), ascii.data());
}

TEST(CallerCharsetTest, NamesOfTheOption) {
  const struct {
    const char* name;
    std::optional<Charset> charset;
  } cases[] = {{"auto", Charset::kAuto}, {"cp437", Charset::kCp437}, {"CP437", Charset::kCp437},
               {"utf-8", Charset::kUtf8}, {"UTF-8", Charset::kUtf8},   {"utf8", Charset::kUtf8},
               {"latin1", std::nullopt},  {"", std::nullopt},           {"utf-16", std::nullopt}};
  // An unknown or empty name gives nullopt, not a default, which leaves the caller of CharsetNamed
  // to decide what a bad option means.
  for (const auto& c : cases) EXPECT_EQ(CharsetNamed(c.name), c.charset) << c.name;
  for (const Charset charset : {Charset::kAuto, Charset::kCp437, Charset::kUtf8}) {
    // The name written for a charset has to be one that CharsetNamed reads back, so a change to
    // either function must keep the pair in step.
    EXPECT_EQ(CharsetNamed(CharsetName(charset)), charset);
  }
}

TEST(Utf8Test, Cp437TextForUtf8Readers) {
  EXPECT_EQ(Cp437ToUtf8("J\x81rgen M\x81ller, K\x94ln"), "J\xc3\xbcrgen M\xc3\xbcller, K\xc3\xb6ln");
  // 7F and 01 stay the codes they are and do not become the glyphs the PC shows for them.
  EXPECT_EQ(Cp437ToUtf8("\xd5\xcd\xb8\x7f\x01 ok"), "\xe2\x95\x92\xe2\x95\x90\xe2\x95\x95\x7f\x01 ok");
  EXPECT_EQ(Cp437ToUtf8(""), "");
  std::string out;
  // One character for each UTF-8 length from one byte to four, appended to the same string, so a
  // call that replaced the text would show.
  for (const char32_t character : {U'A', U'\u00fc', U'\u2500', U'\U0001F600'}) AppendUtf8(character, out);
  EXPECT_EQ(out, "A\xc3\xbc\xe2\x94\x80\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace quorlin
