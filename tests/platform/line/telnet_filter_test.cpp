#include "platform/line/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace quorlin {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(TelnetFilterTest, InputLosesTheTelnetFraming) {
  const Case cases[] = {
      {"plain text", "Hello, caller\x1b[A"s, "Hello, caller\x1b[A"s},
      {"option negotiation", "a\xff\xfb\x01" "b\xff\xfc\x03" "c\xff\xfd\x18" "d\xff\xfe\x1f" "e"s,
       "abcde"s},
      {"subnegotiation", "x\xff\xfa\x18\x00" "ANSI\xff\xf0y"s, "xy"s},
      {"escaped 255 inside a subnegotiation",
       "\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0z"s, "z"s},
      {"doubled 255 is one data byte", "a\xff\xff" "b"s, "a\xff" "b"s},
      {"other commands", "a\xff\xf1" "b\xff\xf9" "c\xff\xf6" "d\xff\xf0" "e"s, "abcde"s},
      {"CR NUL", "a\r\0b"s, "a\rb"s},
      {"CR LF", "a\r\nb"s, "a\rb"s},
      {"CR before another byte", "a\rb\r\r\n"s, "a\rb\r\r"s},
      {"bare LF and NUL", "a\nb\0c"s, "a\nb\0c"s},
      {"CR, a command, then LF", "\r\xff\xfb\x01\n"s, "\r"s},
      {"CR then a doubled 255", "\r\xff\xff\n"s, "\r\xff\n"s},
      {"IAC before a non-command byte keeps the byte", "\xff" "A\xff\x00"s, "A\0"s},
      {"subnegotiation ended by a new command", "\xff\xfa\x18" "abc\xff\xfb\x01" "d"s, "d"s},
      {"endless subnegotiation gives typing back",
       "\xff\xfa\x18"s + std::string(4095, 'x') + "typed", "typed"},
  };
  for (const Case& c : cases) {
    TelnetFilter filter;
    EXPECT_EQ(filter.FilterInput(c.input), c.expected) << c.name;
  }
}

// Every kind of framing, so that a split can fall inside each of them.
const std::string kSample =
    "ab\xff\xfb\x01" "c\xff\xfa\x18\x00" "VT100\xff\xff\xff\xf0" "d\r\0e\r\nf\xff\xff" "g\r"
    "\xff\xfd\x03\n" "h\xff\xf1" "i\r"s;
const std::string kSampleFiltered = "abcd\re\rf\xffg\rhi\r"s;

TEST(TelnetFilterTest, SplitAtAnyByteGivesTheSameResult) {
  {
    TelnetFilter filter;
    ASSERT_EQ(filter.FilterInput(kSample), kSampleFiltered);
  }
  for (std::size_t split = 0; split <= kSample.size(); ++split) {
    TelnetFilter filter;
    std::string out = filter.FilterInput(kSample.substr(0, split));
    out += filter.FilterInput(kSample.substr(split));
    EXPECT_EQ(out, kSampleFiltered) << "split at " << split;
  }
  TelnetFilter byteByByte;
  std::string out;
  for (const char byte : kSample) out += byteByByte.FilterInput(std::string(1, byte));
  EXPECT_EQ(out, kSampleFiltered);
}

TEST(TelnetFilterTest, CarriageReturnAtTheEndOfAReadIsNotHeldBack) {
  TelnetFilter filter;
  EXPECT_EQ(filter.FilterInput("yes\r"), "yes\r");
  EXPECT_EQ(filter.FilterInput("\nno"), "no");
}

TEST(TelnetFilterTest, ResetForgetsAHalfReceivedCommand) {
  TelnetFilter filter;
  EXPECT_EQ(filter.FilterInput("a\xff\xfa\x18"), "a");
  filter.Reset();
  EXPECT_EQ(filter.FilterInput("bc"), "bc");
}

TEST(TelnetFilterTest, OutputDoubles255Only) {
  const Case cases[] = {
      {"empty", "", ""},
      {"no 255", "a\r\n\0\xfe\xfb"s, "a\r\n\0\xfe\xfb"s},
      {"255s", "\xff" "a\xff\xff"s, "\xff\xff" "a\xff\xff\xff\xff"s},
  };
  for (const Case& c : cases) EXPECT_EQ(TelnetFilter::FilterOutput(c.input), c.expected) << c.name;
}

TEST(TelnetFilterTest, EveryByteSurvivesOutputThenInput) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  TelnetFilter filter;
  EXPECT_EQ(filter.FilterInput(TelnetFilter::FilterOutput(all)), all);
}

}  // namespace
}  // namespace quorlin
