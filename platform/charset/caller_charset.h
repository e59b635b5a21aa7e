#pragma once
// The caller's character set. The door keeps every text in code page 437, one byte a
// character; a CP437 terminal sends and shows those bytes as they are, a UTF-8
// terminal sends its characters as UTF-8 sequences and must be sent UTF-8 back.
// Unless the sysop says which, the caller's first key above ASCII tells: a whole
// multi-byte UTF-8 sequence marks a UTF-8 terminal, a byte that cannot stand where it
// is in UTF-8 marks a CP437 one. Until then the door's output goes out as it is.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorlin {

enum class Charset : uint8_t { kAuto, kCp437, kUtf8 };

// "auto", "cp437" or "utf-8" (also "utf8", in any case); nothing for another name.
std::optional<Charset> CharsetNamed(std::string_view name);
std::string_view CharsetName(Charset charset);

// Turns the bytes the caller sends into CP437 characters, one byte at a time, with
// no allocation: a UTF-8 sequence is held until it is whole and then mapped to its
// CP437 byte, or refused when CP437 lacks the character. A malformed sequence (a
// stray continuation byte, a truncated, overlong or surrogate form, a code point past
// U+10FFFF) is dropped whole and never yields a character, so nothing torn or
// smuggled (an overlong ESC or CR) ever reaches the text.
class CallerCharset {
 public:
  enum class Verdict : uint8_t {
    kNothingYet,  // the byte was held: the rest of a character is to come
    kCharacter,   // a character, as its CP437 byte
    kRefused,     // a whole character that CP437 does not have
    kMalformed,   // bytes that are no character were dropped
  };
  struct Decoded {
    Verdict verdict = Verdict::kNothingYet;
    uint8_t character = 0;  // with kCharacter
    // False when the byte offered was not used: it begins what follows and is to be
    // offered again.
    bool byteTaken = true;
  };

  explicit CallerCharset(Charset given = Charset::kAuto) : current_(given) {}

  // kAuto until the caller's keys have told.
  Charset Current() const { return current_; }
  // The caller's next byte. Most are ASCII with nothing held: a character at once.
  Decoded Offer(uint8_t byte) {
    if (byte < 0x80 && heldCount_ == 0) return {Verdict::kCharacter, byte, true};
    return OfferHeldOrHigh(byte);
  }
  // The rest of what is held did not come in time: on a UTF-8 call it is dropped; on
  // a call not yet told it was CP437 after all, and is handed out a byte at a time.
  Decoded Settle();
  // Bytes are held: a character begun, or CP437 characters still to hand out.
  bool Pending() const { return heldCount_ > 0; }
  // Drops what is held, with the rest of what the caller typed, as a purge does.
  void DropHeld() { Forget(); }

  // The door's CP437 bytes as the caller's terminal must receive them: on a UTF-8
  // call bytes 128-255 become UTF-8 (in scratch, whose room is kept for the next
  // time); otherwise the text itself.
  std::string_view ForCaller(std::string_view cp437, std::string& scratch) const;

 private:
  Decoded OfferHeldOrHigh(uint8_t byte);
  Decoded Begin(uint8_t byte);
  Decoded Continue(uint8_t byte);
  Decoded Complete();
  // The held bytes were not UTF-8: a call not yet told is CP437 from now on.
  Decoded GiveUpHeld(bool byteTaken);
  Decoded HandOutHeld(bool byteTaken);
  void Forget();

  Charset current_;
  std::array<uint8_t, 4> held_{};
  uint8_t heldCount_ = 0;
  uint8_t sequenceLength_ = 0;
  // The range the next continuation byte must fall in (narrower after E0, ED, F0, F4).
  uint8_t nextLow_ = 0x80;
  uint8_t nextHigh_ = 0xBF;
  char32_t codePoint_ = 0;
  bool handingOut_ = false;  // the held bytes are CP437 characters being handed out
  uint8_t handedOut_ = 0;
};

}  // namespace quorlin
