// The caller's decoder: whatever bytes arrive, in whatever reads, with the rest of a
// character coming or not, every character it gives is the whole of the bytes it
// came from (a CP437 byte as it is, or the complete UTF-8 sequence of that CP437
// character), so nothing torn and no control character hidden in a longer form ever
// comes out; what it drops it says it dropped; once told, a call stays told; and the
// door's CP437 text sent as UTF-8 comes back as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/charset/caller_charset.h"
#include "platform/charset/utf8.h"

namespace {

using quorlin::CallerCharset;
using quorlin::Charset;
using quorlin::fuzz::FuzzInput;
using quorlin::fuzz::Require;
using Verdict = CallerCharset::Verdict;

class Checker {
 public:
  explicit Checker(Charset given) : charset_(given), given_(given) {}

  void Take(const CallerCharset::Decoded& decoded, std::string_view taken) {
    source_ += taken;
    if (decoded.verdict == Verdict::kNothingYet) return;
    ++verdicts_;
    CheckTold();
    if (decoded.verdict != Verdict::kCharacter) {
      // Dropped bytes are gone; the next character starts after them.
      source_.clear();
      return;
    }
    const char character = char(decoded.character);
    if (charset_.Current() == Charset::kUtf8) {
      Require(source_ == quorlin::Cp437ToUtf8(std::string_view(&character, 1)),
              "a character of a UTF-8 call is not the whole sequence it came from");
      source_.clear();
    } else {
      Require(!source_.empty() && source_[0] == character, "a CP437 character is not the byte that was sent");
      source_.erase(0, 1);
    }
    text_ += character;
  }

  void Offer(uint8_t byte) {
    // A byte is offered again only while held bytes are handed out or dropped first.
    for (int offers = 0; offers < 6; ++offers) {
      const CallerCharset::Decoded decoded = charset_.Offer(byte);
      const char sent = char(byte);
      Take(decoded, decoded.byteTaken ? std::string_view(&sent, 1) : std::string_view());
      if (decoded.byteTaken) return;
    }
    Require(false, "a byte was never taken");
  }

  void Settle() {
    for (int settles = 0; charset_.Pending(); ++settles) {
      Require(settles < 4, "held bytes were never settled");
      Take(charset_.Settle(), {});
    }
  }

  const std::string& Text() const { return text_; }
  size_t Verdicts() const { return verdicts_; }
  const CallerCharset& Decoder() const { return charset_; }

 private:
  void CheckTold() {
    const quorlin::Charset now = charset_.Current();
    Require(given_ == quorlin::Charset::kAuto || now == given_, "a call given its character set changed it");
    Require(told_ == quorlin::Charset::kAuto || now == told_, "a call once told was told otherwise");
    told_ = now;
  }

  CallerCharset charset_;
  quorlin::Charset given_;
  quorlin::Charset told_ = quorlin::Charset::kAuto;
  std::string source_;  // bytes taken and not yet accounted for
  std::string text_;
  size_t verdicts_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const Charset given = Charset(input.Byte() % 3);
  // Where a read ends and the rest of a held character does not come in time.
  const uint32_t settleMask = input.Word();
  const std::string_view doorText = input.Chunk();
  const std::string_view bytes = input.Rest();

  Checker checker(given);
  for (size_t at = 0; at < bytes.size(); ++at) {
    checker.Offer(uint8_t(bytes[at]));
    if ((settleMask >> (at % 32)) & 1u) checker.Settle();
  }
  checker.Settle();
  Require(!checker.Decoder().Pending(), "bytes are still held at the end");
  Require(checker.Verdicts() <= bytes.size(), "more verdicts than bytes");
  if (given == Charset::kCp437) Require(checker.Text() == bytes, "a CP437 call changed what was typed");

  // The door's text sent to a UTF-8 terminal decodes to the same CP437 bytes.
  std::string scratch;
  const std::string sent(CallerCharset(Charset::kUtf8).ForCaller(doorText, scratch));
  Checker reader(Charset::kAuto);
  for (const char byte : sent) reader.Offer(uint8_t(byte));
  reader.Settle();
  Require(reader.Text() == doorText, "CP437 text sent as UTF-8 did not come back whole");
  return 0;
}
