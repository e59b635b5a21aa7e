#pragma once
// The key reader: keys from the caller's line and the sysop's keyboard. Its waits
// block until a key, the next timer tick or the inactivity deadline, and return what
// a wait that looked again and again would have returned. A question drops what was
// typed before it on either side; text keeps every key typed ahead, in order.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_control.h"
#include "door/door_state.h"
#include "door/screen_writer.h"
#include "platform/charset/caller_charset.h"
#include "platform/time/clock.h"

namespace quorlin {

class Fossil;

// How a key wait treats what the caller typed before it and along with its key.
enum class KeyWait {
  // A question answered by one key: what was typed before the question appeared,
  // and what arrived with the answer, is dropped.
  kQuestion,
  // The caller is writing text: keys that arrive together are all taken, in order,
  // by the waits that follow.
  kText,
};

// The side a chat key came from.
enum class KeySide : int16_t { kCaller = 0, kSysop = 1 };

struct ChatKey {
  std::string key;
  KeySide side;
};

class KeyReader {
 public:
  static constexpr int kInactivitySeconds = 180;
  // The sysop's keys that wait for a key reader, at most; more wait at the keyboard.
  static constexpr size_t kLocalKeyLimit = 256;
  // The key that chose the door reaches it on some boards: an ENTER alone in the
  // call's first second, before any other key, is the board's.
  static constexpr int64_t kBoardKeysMs = 1000;
  // How long the rest of a key that came in part (a UTF-8 character split between
  // two reads, a terminal's key sequence whose Escape came alone) is waited for.
  static constexpr int64_t kRestOfKeyMs = 50;

  KeyReader(const DoorState& state, Fossil& fossil, Clock& clock, ScreenWriter& writer, CallerCharset& callerCharset,
            DoorControl& control)
      : state_(state), fossil_(fossil), clock_(clock), writer_(writer), callerCharset_(callerCharset),
        control_(control), callStartedMs_(clock.MonotonicMs()) {}

  // A key from the sysop's keyboard that is no hotkey, for the next key wait.
  void QueueLocalKey(std::string key);
  // False while the sysop's queue is full: the keyboard keeps the rest until then.
  // (A deque's size is counted out of line; most waits find it empty.)
  bool TakesLocalKeys() const { return localKeys_.empty() || localKeys_.size() < kLocalKeyLimit; }
  // Drops what the sysop typed before now.
  void FlushLocalKeys();
  // The sysop's next key, or an empty text when none waits.
  std::string PopLocalKey();
  // Drops what the caller typed before now, once what the door showed has gone out.
  void DropCallerTypeAhead();
  // A chat or a shell has just ended: time spent in it does not count against the
  // caller, so a running wait's inactivity deadline starts again now.
  void RestartInactivity();
  // When the inactivity limit runs out for a wait that is not a key wait (the wait
  // for room to write): 180 seconds after the caller's last key, or the start of the
  // last key wait or chat or shell, whichever came last.
  int64_t InactivityDeadline();

  std::string GetKey(KeyWait wait = KeyWait::kQuestion);
  // A chat key: the local keyboard first; the caller's typed-ahead keys are kept.
  ChatKey GetChatKey();
  void WaitForEnter(std::string_view prompt);

 private:
  int64_t KeyWaitDeadline(int64_t startedMs) const;
  int64_t BeginKeyWait(KeyWait wait);
  std::string TakeCallerKey(KeyWait wait);
  // True when what waits on the line is the board's ENTER: it is then dropped.
  bool DropBoardsEnter();
  std::optional<uint8_t> DecodeCallerKey(KeyWait wait);
  // After the caller's bytes gave no character: false when the wait is to end without
  // a key (a question's), true when decoding goes on (text's, after the bell).
  bool GoOnAfterNoCharacter(KeyWait wait, CallerCharset::Verdict verdict);
  // Out of line: a deque's clear is long, and most keys never come to it.
  void DropLocalKeys();
  bool NoBreakSpaceOfUtf8Call(uint8_t character) const;
  // Drops what the caller's line has brought and not been taken, and what the
  // character set holds of it.
  void DropCallerBytes();
  // Waits, up to kRestOfKeyMs after the first call for this key (deadline, set then),
  // for more of the caller's bytes; false once that time is up or the line has gone.
  bool AwaitRestOfKey(int64_t& deadline);
  // Skips the rest of a key sequence after its Escape, each byte waited for until
  // restDeadline (set at the first wait, as AwaitRestOfKey does).
  void SkipKeySequenceAfterEscape(int64_t& restDeadline);
  // The next byte of a key sequence, waited for until restDeadline; nullopt when none came.
  std::optional<uint8_t> AwaitSequenceByte(int64_t& restDeadline);
  void EndKeyWaitPass(int64_t startedMs, bool keyFound);

  const DoorState& state_;
  Fossil& fossil_;
  Clock& clock_;
  ScreenWriter& writer_;
  CallerCharset& callerCharset_;
  DoorControl& control_;
  // A bell has gone for bytes that were no character; more such bytes in the same
  // burst ring no more.
  bool malformedRung_ = false;
  std::deque<std::string> localKeys_;
  int64_t lastHandlerEndMs_ = -1;
  int64_t callStartedMs_;
  bool callerKeySeen_ = false;
  int64_t lastActivityMs_ = -1;
};

}  // namespace quorlin
