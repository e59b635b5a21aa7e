/*
 * Turns wget_wch results into a queue of key texts, handed out oldest first. Function keys go
 * through a scan code table, while Enter and Backspace join the character path, so either way of
 * reporting them gives the same text. Between calls a held Escape waits for the next character, a
 * mapped function key or Flush to settle it. The caller has to call Flush once input runs dry, or
 * a lone Escape stays back until another key comes.
 */
#include "platform/console/key_decoder.h"

#include <curses.h>

#include <utility>

#include "platform/screen/cp437.h"

namespace quorlin {
namespace {

constexpr char kEscape = 27;
constexpr char kEnter = 13;
constexpr char kBackspace = 8;
constexpr char kAltDScanCode = 32;
constexpr wint_t kMetaBit = 0x80;

// The braces build two characters, so the leading NUL is kept, where a C string would end at it.
std::string Extended(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

// PC scan code of a curses function key; 0 for keys the PC keyboard has no code for.
int ScanCode(wint_t code) {
  if (code >= static_cast<wint_t>(KEY_F(1)) && code <= static_cast<wint_t>(KEY_F(10))) {
    // F5 gives 59 + 4 = 63.
    return 59 + static_cast<int>(code - KEY_F(1));
  }
  switch (code) {
    case KEY_F(11): return 133;
    case KEY_F(12): return 134;
    case KEY_HOME: case KEY_A1: case KEY_FIND: return 71;
    case KEY_UP: return 72;
    case KEY_PPAGE: case KEY_A3: return 73;
    case KEY_LEFT: return 75;
    case KEY_RIGHT: return 77;
    case KEY_END: case KEY_C1: case KEY_SELECT: return 79;
    case KEY_DOWN: return 80;
    case KEY_NPAGE: case KEY_C3: return 81;
    case KEY_IC: return 82;
    case KEY_DC: return 83;
    case KEY_BTAB: return 15;
    default: return 0;
  }
}

bool IsAltDLetter(wint_t character) { return character == 'd' || character == 'D'; }

}  // namespace

void KeyDecoder::Feed(int status, wint_t value) {
  if (status == KEY_CODE_YES) {
    FeedFunctionKey(value);
  } else if (status == OK) {
    FeedCharacter(value);
  }
}

void KeyDecoder::Flush() {
  if (escapeHeld_) Emit(std::string(1, kEscape));
  escapeHeld_ = false;
}

std::optional<std::string> KeyDecoder::TakeKey() {
  if (keys_.empty()) return std::nullopt;
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::FeedFunctionKey(wint_t code) {
  if (code == KEY_ENTER) return FeedCharacter('\r');
  if (code == KEY_BACKSPACE) return FeedCharacter(kBackspace);
  const int scanCode = ScanCode(code);
  if (scanCode == 0) return;  // mouse, resize and keys the door cannot know
  // A held Escape goes out before this key, to keep the typed order; an unknown key returned above
  // and leaves it held.
  Flush();
  Emit(Extended(scanCode));
}

void KeyDecoder::FeedCharacter(wint_t character) {
  if (escapeHeld_) {
    // Cleared first, because a second Escape in a row sends this one out and is then held itself.
    escapeHeld_ = false;
    if (IsAltDLetter(character)) return Emit(Extended(kAltDScanCode));
    Emit(std::string(1, kEscape));
  }
  if (character == static_cast<wint_t>(kEscape)) {
    escapeHeld_ = true;
    return;
  }
  if (character == '\n' || character == '\r') return Emit(std::string(1, kEnter));
  if (character == 127 || character == static_cast<wint_t>(kBackspace)) {
    return Emit(std::string(1, kBackspace));
  }
  if (character == 0) return;  // would read as the start of an extended key
  if (character < 128) return Emit(std::string(1, static_cast<char>(character)));
  // Without the Meta bit 0xE4 is 0x64, 'd', which gives the same key as Escape and then d.
  if (!unicode_) {
    // Bytes beyond ASCII are Meta keys here; the door knows only Meta-D.
    if (character <= 255 && IsAltDLetter(character & ~kMetaBit)) Emit(Extended(kAltDScanCode));
    return;
  }
  // A character without a CP437 byte gives no key.
  const std::optional<uint8_t> byte = UnicodeToCp437(static_cast<wchar_t>(character));
  if (byte) Emit(std::string(1, static_cast<char>(*byte)));
}

void KeyDecoder::Emit(std::string key) { keys_.push_back(std::move(key)); }

}  // namespace quorlin
