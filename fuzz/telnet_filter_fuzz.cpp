// Telnet framing: filtering and answering must not depend on how the bytes were
// split into reads, data sent through FilterOutput must come back whole through
// FilterInput, and every answer is a whole negotiation that a request asked for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/line/telnet_filter.h"

namespace {

using quorlin::TelnetFilter;
using quorlin::TelnetRole;
using quorlin::fuzz::FuzzInput;
using quorlin::fuzz::Require;

// Plain data as the input side gives it back: an LF or NUL right after a CR is folded into it.
std::string FoldCarriageReturns(std::string_view data) {
  std::string folded;
  bool afterCarriageReturn = false;
  for (const char byte : data) {
    if (!(afterCarriageReturn && (byte == '\n' || byte == '\0'))) folded.push_back(byte);
    afterCarriageReturn = byte == '\r';
  }
  return folded;
}

struct Filtered {
  std::string data;
  std::string replies;
  bool operator==(const Filtered&) const = default;
};

Filtered FilterInPieces(std::string_view bytes, const std::vector<size_t>& cuts) {
  TelnetFilter filter;
  filter.Start(TelnetRole::kServer);
  Filtered out;
  size_t start = 0;
  for (const size_t cut : cuts) {
    out.data += filter.FilterInput(bytes.substr(start, cut - start));
    out.replies += filter.TakeReplies();
    start = cut;
  }
  out.data += filter.FilterInput(bytes.substr(start));
  out.replies += filter.TakeReplies();
  return out;
}

bool WholeNegotiations(std::string_view replies) {
  if (replies.size() % 3 != 0) return false;
  for (size_t at = 0; at < replies.size(); at += 3) {
    const auto verb = uint8_t(replies[at + 1]);
    if (uint8_t(replies[at]) != 255 || verb < 251) return false;
  }
  return true;
}

// A whole telnet command chosen by the input: an option negotiation, a subnegotiation
// with its parameters, or a two-byte command.
std::string Command(FuzzInput& input) {
  const uint8_t kind = input.Byte();
  const char option = char(input.Byte());
  if (kind % 3 == 0) return std::string{'\xff', char(251 + kind / 3 % 4), option};
  if (kind % 3 == 1) {
    std::string body(input.Chunk());
    std::replace(body.begin(), body.end(), '\xff', '\x01');
    return "\xff\xfa" + body + "\xff\xf0";
  }
  return std::string{'\xff', char(240 + kind / 3 % 10)};  // SE, NOP, DM, BRK, IP, AO, AYT, EC, EL, GA
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const size_t cutCount = input.Byte() % 8;
  std::vector<uint32_t> cutChoices;
  for (size_t cut = 0; cut < cutCount; ++cut) cutChoices.push_back(input.Word());
  const std::string command = Command(input);
  const uint32_t commandPlace = input.Word();
  const std::string_view bytes = input.Rest();

  const Filtered wholeRead = FilterInPieces(bytes, {});
  const std::string& whole = wholeRead.data;
  Require(whole == TelnetFilter().FilterInput(bytes), "the offers changed what the caller typed");
  Require(whole.size() <= bytes.size(), "filtering added bytes");
  Require(WholeNegotiations(wholeRead.replies), "an answer is not a whole negotiation");
  // At most one answer per command received: the door never talks on by itself.
  const size_t commandCount = size_t(std::count(bytes.begin(), bytes.end(), '\xff'));
  Require(wholeRead.replies.size() / 3 <= commandCount, "more answers than requests");

  std::vector<size_t> cuts;
  for (const uint32_t choice : cutChoices) cuts.push_back(bytes.empty() ? 0 : choice % (bytes.size() + 1));
  std::sort(cuts.begin(), cuts.end());
  Require(FilterInPieces(bytes, cuts) == wholeRead, "the result depends on where the reads were split");

  std::vector<size_t> everyByte;
  for (size_t at = 1; at < bytes.size(); ++at) everyByte.push_back(at);
  Require(FilterInPieces(bytes, everyByte) == wholeRead, "byte-at-a-time reads give another result");

  // Reset forgets a half-received command: afterwards the filter acts as a fresh one.
  TelnetFilter reused;
  reused.FilterInput(bytes);
  reused.FilterInput(std::string_view("\xff\xfa", 2));
  reused.Reset();
  Require(reused.FilterInput(bytes) == whole, "Reset left state behind");

  if (bytes.find('\xff') == std::string_view::npos) {
    Require(whole == FoldCarriageReturns(bytes), "data without IAC was changed");
    // A whole command anywhere in such data is taken out and nothing else.
    const size_t place = commandPlace % (bytes.size() + 1);
    const std::string framed = std::string(bytes.substr(0, place)) + command + std::string(bytes.substr(place));
    Require(TelnetFilter().FilterInput(framed) == whole, "a telnet command was not taken out whole");
  }

  const std::string sent = TelnetFilter::FilterOutput(bytes);
  const size_t iacCount = size_t(std::count(bytes.begin(), bytes.end(), '\xff'));
  Require(sent.size() == bytes.size() + iacCount, "FilterOutput did not double every IAC");
  Require(TelnetFilter().FilterInput(sent) == FoldCarriageReturns(bytes), "data did not survive the round trip");
  return 0;
}
