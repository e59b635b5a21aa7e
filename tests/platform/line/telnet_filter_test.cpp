/*
 * Checks how TelnetFilter parts telnet framing from the bytes a caller really typed, and how it
 * answers option requests. FilterInput returns the data alone and remembers where it stopped, so
 * the same bytes give the same result however the reads cut them. Requests met on the way leave
 * answers that TakeReplies hands over once. Start sets the role, begins a fresh session and
 * returns the opening offers itself, while BinaryOfferBefore is asked ahead of a write and depends
 * on what was negotiated so far.
 */
#include "platform/line/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace quorlin {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  // A std::string filled from an s literal, because some rows hold NUL bytes, where a conversion
  // from a plain literal would stop.
  std::string input;
  std::string expected;
};

TEST(TelnetFilterTest, InputLosesTheTelnetFraming) {
  // Literals are broken after an escape when a hex digit follows: "\x01b" would be the single byte
  // 0x1b, not 0x01 and b. In the CR rows a command between CR and LF does not end the pair, so the
  // LF is still dropped, but a doubled 255 is data and does end it, so there the LF stays.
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
      // However long, none of it reaches the caller's keys.
      {"long subnegotiation", "a\xff\xfa\x18"s + std::string(5000, 'x') + "\xff\xf0" "b", "ab"},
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
// Worked through: CR NUL and CR LF each shrink to CR, the LF after g's CR goes although a DO
// stands between them, and the last CR comes out with nothing after it.
const std::string kSampleFiltered = "abcd\re\rf\xffg\rhi\r"s;

TEST(TelnetFilterTest, SplitAtAnyByteGivesTheSameResult) {
  {
    TelnetFilter filter;
    // Asserted on the uncut sample first, so that a failure in the loop below points at resuming,
    // not at the filtering itself.
    ASSERT_EQ(filter.FilterInput(kSample), kSampleFiltered);
  }
  // Both ends are included: split 0 and split size() make one of the two reads empty, which must
  // not disturb the state.
  for (std::size_t split = 0; split <= kSample.size(); ++split) {
    TelnetFilter filter;
    std::string out = filter.FilterInput(kSample.substr(0, split));
    out += filter.FilterInput(kSample.substr(split));
    EXPECT_EQ(out, kSampleFiltered) << "split at " << split;
  }
  TelnetFilter byteByByte;
  std::string out;
  // Here a single command spans several calls, so the state must last through more than one cut.
  for (const char byte : kSample) out += byteByByte.FilterInput(std::string(1, byte));
  EXPECT_EQ(out, kSampleFiltered);
}

TEST(TelnetFilterTest, CarriageReturnAtTheEndOfAReadIsNotHeldBack) {
  TelnetFilter filter;
  EXPECT_EQ(filter.FilterInput("yes\r"), "yes\r");
  // The CR was already delivered, so the filter has to remember it across calls to drop this LF.
  EXPECT_EQ(filter.FilterInput("\nno"), "no");
}

TEST(TelnetFilterTest, ResetForgetsAHalfReceivedCommand) {
  TelnetFilter filter;
  EXPECT_EQ(filter.FilterInput("a\xff\xfa\x18"), "a");
  // The subnegotiation is still open here; without the reset, "bc" would be swallowed as its
  // content.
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
  // This holds because the bytes ascend: 13 is followed by 14. It is not true of every sequence,
  // since FilterOutput leaves CR LF alone and FilterInput would turn it into CR.
  EXPECT_EQ(filter.FilterInput(TelnetFilter::FilterOutput(all)), all);
}

// ---- Negotiation: the door as the telnet server ------------------------------------

constexpr char kWill = '\xfb', kWont = '\xfc', kDo = '\xfd', kDont = '\xfe';

// The braces build a string of exactly three bytes, so option 0 is kept as a byte.
std::string Command(char verb, char option) { return std::string{'\xff', verb, option}; }

TEST(TelnetNegotiationTest, AServerOffersEchoAndSuppressGoAheadABoardSessionNothing) {
  TelnetFilter filter;
  EXPECT_EQ(filter.Start(TelnetRole::kServer), Command(kWill, 1) + Command(kWill, 3));
  // The offers come back from Start only; they are not queued as replies as well.
  EXPECT_EQ(filter.TakeReplies(), "");
  EXPECT_EQ(filter.Start(TelnetRole::kBoardSession), "");
}

TEST(TelnetNegotiationTest, EachRequestGetsItsAnswerOnce) {
  struct NegotiationCase {
    const char* name;
    TelnetRole role;
    std::string received;
    std::string answered;
  };
  // A server's offers are outstanding after Start, so the first DO or DONT for 1 or 3 settles an
  // offer and gets no reply; after DONT 1, a later DO 1 is a new request and gets WILL 1. A board
  // session made no offers, so the first request either way is answered and its repetition is not.
  const NegotiationCase cases[] = {
      {"DO ECHO and DO SGA agree to the offers", TelnetRole::kServer,
       Command(kDo, 1) + Command(kDo, 3), ""},
      {"the offers refused", TelnetRole::kServer, Command(kDont, 1) + Command(kDont, 3), ""},
      {"refused, then asked for after all", TelnetRole::kServer,
       Command(kDont, 1) + Command(kDo, 1), Command(kWill, 1)},
      {"agreed, then switched off", TelnetRole::kServer,
       Command(kDo, 3) + Command(kDont, 3) + Command(kDont, 3), Command(kWont, 3)},
      {"DO BINARY is agreed", TelnetRole::kServer, Command(kDo, 0) + Command(kDo, 0), Command(kWill, 0)},
      {"the client's WILL BINARY and WILL SGA are welcome", TelnetRole::kServer,
       Command(kWill, 0) + Command(kWill, 3) + Command(kWill, 0), Command(kDo, 0) + Command(kDo, 3)},
      {"the client's echo would show each key twice", TelnetRole::kServer, Command(kWill, 1),
       Command(kDont, 1)},
      {"NAWS and TTYPE refused, and again when asked again", TelnetRole::kServer,
       Command(kWill, 31) + Command(kWill, 24) + Command(kWill, 31),
       Command(kDont, 31) + Command(kDont, 24) + Command(kDont, 31)},
      {"options the door does not perform", TelnetRole::kServer,
       Command(kDo, 24) + Command(kDo, '\xff'), Command(kWont, 24) + Command(kWont, '\xff')},
      {"switching off what is off needs no answer", TelnetRole::kServer,
       Command(kWont, 31) + Command(kDont, 24), ""},
      {"a board session answers what it is asked", TelnetRole::kBoardSession,
       Command(kDo, 1) + Command(kDo, 1) + Command(kWill, 31), Command(kWill, 1) + Command(kDont, 31)},
      {"a board session confirms what is switched off once", TelnetRole::kBoardSession,
       Command(kWont, 1) + Command(kWont, 1) + Command(kDont, 3) + Command(kDont, 3),
       Command(kDont, 1) + Command(kWont, 3)},
  };
  for (const NegotiationCase& c : cases) {
    TelnetFilter filter;
    filter.Start(c.role);
    // The letters on both sides show that a request consumes its three bytes and no more, even
    // when the option byte is itself 255.
    EXPECT_EQ(filter.FilterInput("a" + c.received + "b"), "ab") << c.name;
    EXPECT_EQ(filter.TakeReplies(), c.answered) << c.name;
    EXPECT_EQ(filter.TakeReplies(), "") << c.name;
  }
}

TEST(TelnetNegotiationTest, ARequestSplitAcrossReadsIsAnswered) {
  // The s suffix applies to the whole run of adjacent literals, so the NUL inside the
  // subnegotiation is kept.
  const std::string request = "x" + Command(kWill, 24) + "\xff\xfa\x18\x00" "ANSI\xff\xf0" "y"s;
  for (std::size_t split = 0; split <= request.size(); ++split) {
    TelnetFilter filter;
    filter.Start(TelnetRole::kServer);
    std::string keys = filter.FilterInput(request.substr(0, split));
    keys += filter.FilterInput(request.substr(split));
    EXPECT_EQ(keys, "xy") << "split at " << split;
    EXPECT_EQ(filter.TakeReplies(), Command(kDont, 24)) << "split at " << split;
  }
}

TEST(TelnetNegotiationTest, BinaryIsOfferedOnceBeforeTheFirstByteAbove127) {
  struct OfferCase {
    const char* name;
    TelnetRole role;
    std::string receivedFirst;
    std::string offer;  // before the first write of letters above 127
  };
  // Binary is agreed for each direction separately: the client's WILL 0 covers only what it sends,
  // so the door must still offer its own.
  const OfferCase cases[] = {
      {"a client that said nothing of it", TelnetRole::kServer, "", Command(kWill, 0)},
      {"a client that asked for it", TelnetRole::kServer, Command(kDo, 0), ""},
      {"a client that turned it down", TelnetRole::kServer, Command(kDont, 0), ""},
      {"a client that only sends binary itself", TelnetRole::kServer, Command(kWill, 0), Command(kWill, 0)},
      {"a session the board set up", TelnetRole::kBoardSession, "", ""},
  };
  for (const OfferCase& c : cases) {
    TelnetFilter filter;
    filter.Start(c.role);
    filter.FilterInput(c.receivedFirst);
    // Discards the answers to receivedFirst, so that later checks see only what the offer causes.
    filter.TakeReplies();
    // Plain ASCII must not use up the offer, which the next write still needs.
    EXPECT_EQ(filter.BinaryOfferBefore("plain ASCII\r\n"), "") << c.name;
    EXPECT_EQ(filter.BinaryOfferBefore("Gr\x81\xe1" "e"), c.offer) << c.name;
    EXPECT_EQ(filter.BinaryOfferBefore("K\x94ln"), "") << c.name;
    if (c.offer.empty()) continue;
    // The client's answer to the offer, yes or no, completes it: nothing is said again.
    for (const char answer : {kDo, kDont}) {
      // A copy carries the outstanding offer, so yes and no are each tried from the same state.
      TelnetFilter answered = filter;
      EXPECT_EQ(answered.FilterInput(Command(answer, 0)), "") << c.name;
      EXPECT_EQ(answered.TakeReplies(), "") << c.name;
      EXPECT_EQ(answered.BinaryOfferBefore("\xab"), "") << c.name;
    }
  }
  TelnetFilter reset;
  reset.Start(TelnetRole::kServer);
  EXPECT_EQ(reset.BinaryOfferBefore("\x81"), Command(kWill, 0));
  // Starting again forgets the earlier binary offer.
  EXPECT_EQ(reset.Start(TelnetRole::kServer), Command(kWill, 1) + Command(kWill, 3));
  EXPECT_EQ(reset.BinaryOfferBefore("\x81"), Command(kWill, 0)) << "a new session offers again";
}

// Two servers of this kind facing each other, each answering the other, fall
// silent after one exchange, whether the door offers or the board set it up.
TEST(TelnetNegotiationTest, TwoServersNeverLoop) {
  for (const TelnetRole role : {TelnetRole::kServer, TelnetRole::kBoardSession}) {
    TelnetFilter door, peer;
    std::string toPeer = door.Start(role);
    std::string toDoor = peer.Start(TelnetRole::kServer);
    int rounds = 0;
    // The cap of 10 ends the test even if the two sides never fall silent.
    for (; (!toPeer.empty() || !toDoor.empty()) && rounds < 10; ++rounds) {
      EXPECT_EQ(peer.FilterInput(toPeer), "");
      EXPECT_EQ(door.FilterInput(toDoor), "");
      toPeer = door.TakeReplies();
      toDoor = peer.TakeReplies();
    }
    // With two servers, round one delivers the offers, answered by DONT 1 and DO 3; round two
    // delivers those answers, which must cause no more.
    EXPECT_LE(rounds, 2) << "still negotiating";
  }
}

}  // namespace
}  // namespace quorlin
