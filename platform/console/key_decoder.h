#pragma once
// Turns what the curses keyboard reports into the door's key texts (see SysopConsole):
// one character for an ordinary key, code 0 and the PC scan code for an extended one.
#include <cwchar>
#include <deque>
#include <optional>
#include <string>

namespace quorlin {

class KeyDecoder {
 public:
  // With unicode set, characters arrive as Unicode code points (a UTF-8 locale);
  // otherwise as bytes, where the high bit is the Meta key.
  explicit KeyDecoder(bool unicode) : unicode_(unicode) {}

  // One result of wget_wch: status KEY_CODE_YES for a function key, OK for a character.
  // Other statuses and unknown keys are ignored.
  void Feed(int status, wint_t value);
  // Nothing more is waiting: an Escape still held back stands as a key of its own.
  void Flush();
  // The next finished key, oldest first.
  std::optional<std::string> TakeKey();
  // An Escape waits to see whether a 'd' follows it (Alt-D).
  bool HoldsEscape() const { return escapeHeld_; }

 private:
  void FeedFunctionKey(wint_t code);
  void FeedCharacter(wint_t character);
  void Emit(std::string key);

  bool unicode_;
  bool escapeHeld_ = false;
  std::deque<std::string> keys_;
};

}  // namespace quorlin
