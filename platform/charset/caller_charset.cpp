/*
 * Decodes the caller's input byte by byte and settles the call's charset on the way. A lead byte
 * is held by Begin, extended by Continue and mapped by Complete once whole, while GiveUpHeld ends
 * a sequence that broke off. They share held_, heldCount_ and current_; once current_ leaves kAuto
 * it stays as set, and ForCaller encodes output by it.
 */
#include "platform/charset/caller_charset.h"

#include "platform/charset/utf8.h"
#include "platform/posix/ascii.h"
#include "platform/screen/cp437.h"

namespace quorlin {
namespace {

using Verdict = CallerCharset::Verdict;
using Decoded = CallerCharset::Decoded;

constexpr Decoded Character(uint8_t character, bool byteTaken = true) {
  return {Verdict::kCharacter, character, byteTaken};
}

// The length of the sequence a lead byte begins; 0 for a byte that begins none
// (continuation bytes, the overlong leads C0 and C1, and F5-FF past U+10FFFF).
uint8_t SequenceLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::optional<Charset> CharsetNamed(std::string_view name) {
  for (const Charset charset : {Charset::kAuto, Charset::kCp437, Charset::kUtf8}) {
    if (EqualIgnoringAsciiCase(name, CharsetName(charset))) return charset;
  }
  if (EqualIgnoringAsciiCase(name, "utf8")) return Charset::kUtf8;
  return std::nullopt;
}

std::string_view CharsetName(Charset charset) {
  switch (charset) {
    case Charset::kAuto: return "auto";
    case Charset::kCp437: return "cp437";
    case Charset::kUtf8: return "utf-8";
  }
  return "auto";
}

Decoded CallerCharset::OfferHeldOrHigh(uint8_t byte) {
  // Checked first because heldCount_ stays above 0 during the hand-out, and Continue would take
  // the new byte for part of the old sequence.
  if (handingOut_) return HandOutHeld(false);
  if (heldCount_ > 0) return Continue(byte);
  return Begin(byte);
}

Decoded CallerCharset::Settle() {
  if (handingOut_) return HandOutHeld(true);
  if (heldCount_ == 0) return {};
  return GiveUpHeld(true);
}

Decoded CallerCharset::Begin(uint8_t byte) {
  if (byte < 0x80 || current_ == Charset::kCp437) return Character(byte);
  sequenceLength_ = SequenceLength(byte);
  if (sequenceLength_ == 0) {
    if (current_ == Charset::kUtf8) return {Verdict::kMalformed};
    current_ = Charset::kCp437;
    return Character(byte);
  }
  held_[0] = byte;
  heldCount_ = 1;
  // Keeps the lead byte's payload bits: C3 has length 2, so the mask is 1F and leaves 3; after A9,
  // Continue makes it (3 << 6) | 29 = E9 (all hex but the shift).
  codePoint_ = byte & (0x7F >> sequenceLength_);
  // The second byte's range rules out overlong forms, surrogates and code points
  // past U+10FFFF.
  nextLow_ = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;
  nextHigh_ = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;
  return {};
}

Decoded CallerCharset::Continue(uint8_t byte) {
  if (byte < nextLow_ || byte > nextHigh_) return GiveUpHeld(false);
  held_[heldCount_++] = byte;
  codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
  nextLow_ = 0x80;
  nextHigh_ = 0xBF;
  return heldCount_ == sequenceLength_ ? Complete() : Decoded{};
}

Decoded CallerCharset::Complete() {
  // Forget leaves codePoint_ alone, so it can still be mapped below. Even a character CP437 lacks
  // marks the call as UTF-8.
  Forget();
  current_ = Charset::kUtf8;
  const std::optional<uint8_t> cp437 = UnicodeToCp437(wchar_t(codePoint_));
  return cp437 ? Character(*cp437) : Decoded{Verdict::kRefused};
}

// On an undecided call, E2 82 followed by 41 yields E2, then 82, both with byteTaken false; the
// third offer of 41 returns 41 itself.
Decoded CallerCharset::GiveUpHeld(bool byteTaken) {
  if (current_ == Charset::kUtf8) {
    Forget();
    return {Verdict::kMalformed, 0, byteTaken};
  }
  current_ = Charset::kCp437;
  handingOut_ = true;
  handedOut_ = 0;
  return HandOutHeld(byteTaken);
}

void CallerCharset::Forget() {
  heldCount_ = 0;
  handingOut_ = false;
  handedOut_ = 0;
}

Decoded CallerCharset::HandOutHeld(bool byteTaken) {
  const uint8_t character = held_[handedOut_++];
  if (handedOut_ == heldCount_) Forget();
  return Character(character, byteTaken);
}

std::string_view CallerCharset::ForCaller(std::string_view cp437, std::string& scratch) const {
  // The result may point into scratch, so it holds only until scratch is next changed.
  if (current_ != Charset::kUtf8 || !HasHighBytes(cp437)) return cp437;
  scratch.clear();
  AppendCp437AsUtf8(cp437, scratch);
  return scratch;
}

}  // namespace quorlin
