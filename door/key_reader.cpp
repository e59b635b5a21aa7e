#include "door/key_reader.h"

#include <optional>

#include "fossil/fossil.h"

namespace quorlin {

void KeyReader::QueueLocalKey(std::string key) {
  if (localKeys_.size() < kLocalKeyLimit) localKeys_.push_back(std::move(key));
}

void KeyReader::FlushLocalKeys() {
  control_.Service();
  DropLocalKeys();
}

void KeyReader::DropLocalKeys() { localKeys_.clear(); }

std::string KeyReader::PopLocalKey() {
  if (localKeys_.empty()) return {};
  std::string key = std::move(localKeys_.front());
  localKeys_.pop_front();
  return key;
}

void KeyReader::RestartInactivity() { lastHandlerEndMs_ = lastActivityMs_ = clock_.MonotonicMs(); }

int64_t KeyReader::InactivityDeadline() {
  // Before the first key wait, the call's start is the first moment asked.
  if (lastActivityMs_ < 0) lastActivityMs_ = clock_.MonotonicMs();
  return lastActivityMs_ + int64_t(kInactivitySeconds) * 1000;
}

int64_t KeyReader::KeyWaitDeadline(int64_t startedMs) const {
  // Time spent in a chat or a shell does not count against the caller.
  const int64_t from = lastHandlerEndMs_ > startedMs ? lastHandlerEndMs_ : startedMs;
  return from + int64_t(kInactivitySeconds) * 1000;
}

void KeyReader::DropCallerTypeAhead() {
  if (state_.localMode) return;
  // Dropped once the question has gone out, so that only keys typed before the
  // caller could see it are lost.
  fossil_.SendHeldOutput();
  fossil_.FossilPurgeInput();
  callerCharset_.DropHeld();
}

int64_t KeyReader::BeginKeyWait(KeyWait wait) {
  // The same rule for both sides: a question drops what was typed before it, text
  // keeps it (the sysop's keys are gathered first, so none is passed over).
  if (wait == KeyWait::kQuestion) {
    DropCallerTypeAhead();
    FlushLocalKeys();
  }
  // The first pass's service: what the sysop typed after the keys dropped is taken.
  control_.Service();
  lastActivityMs_ = clock_.MonotonicMs();
  return lastActivityMs_;
}

namespace {

constexpr uint8_t kEscape = 27;
constexpr uint8_t kNoBreakSpace = 255;

// The byte waiting is one of low to high.
bool Within(std::optional<uint8_t> code, uint8_t low, uint8_t high) { return code && *code >= low && *code <= high; }

}  // namespace

void KeyReader::SkipKeySequenceAfterEscape(int64_t& restDeadline) {
  // ESC [ parameters final (cursor and function keys), ESC O x, or ESC x (Alt-x). On a
  // slow line each byte may come on its own, so each is given the rest of the moment.
  const std::optional<uint8_t> introducer = AwaitSequenceByte(restDeadline);
  if (!Within(introducer, 32, 126)) return;
  fossil_.TakeReadAhead();
  if (introducer == 'O') {
    if (Within(AwaitSequenceByte(restDeadline), 32, 126)) fossil_.TakeReadAhead();
    return;
  }
  if (introducer != '[') return;
  for (std::optional<uint8_t> code = AwaitSequenceByte(restDeadline); Within(code, 32, 126);
       code = AwaitSequenceByte(restDeadline)) {
    fossil_.TakeReadAhead();
    if (Within(code, 64, 126)) return;  // the final byte
  }
}

std::optional<uint8_t> KeyReader::AwaitSequenceByte(int64_t& restDeadline) {
  std::optional<uint8_t> code = fossil_.FossilReadAhead();
  while (!code && AwaitRestOfKey(restDeadline)) code = fossil_.FossilReadAhead();
  return code;
}

bool KeyReader::DropBoardsEnter() {
  if (clock_.MonotonicMs() - callStartedMs_ >= kBoardKeysMs) return false;
  // CR, LF, CR LF or CR NUL, with nothing else: anything that came with it makes it
  // the caller's.
  std::string ahead(fossil_.ReceivedAhead());
  std::erase(ahead, '\0');
  if (ahead != "\r" && ahead != "\n" && ahead != "\r\n") return false;
  fossil_.DiscardReceived();
  return true;
}

std::string KeyReader::TakeCallerKey(KeyWait wait) {
  if (state_.localMode) return {};
  if (!callerKeySeen_) {
    if (!fossil_.FossilReadAhead()) return {};
    callerKeySeen_ = true;
    if (DropBoardsEnter()) return {};
  }
  const std::optional<uint8_t> key = DecodeCallerKey(wait);
  if (!key) return {};
  lastActivityMs_ = clock_.MonotonicMs();
  if (wait == KeyWait::kQuestion) {
    DropCallerBytes();  // an answer is one key: what arrived with it goes
  } else if (*key == kEscape) {
    // Text keeps the keys after this one, but a terminal's key sequence is its Escape
    // alone; on a slow line the rest may trail the Escape, so it is given a moment.
    int64_t restDeadline = -1;
    SkipKeySequenceAfterEscape(restDeadline);
  }
  return std::string(1, static_cast<char>(*key));
}

std::optional<uint8_t> KeyReader::DecodeCallerKey(KeyWait wait) {
  using Verdict = CallerCharset::Verdict;
  int64_t restDeadline = -1;
  for (;;) {
    CallerCharset::Decoded decoded;
    if (const std::optional<uint8_t> byte = fossil_.FossilReadAhead()) {
      decoded = callerCharset_.Offer(*byte);
      if (decoded.byteTaken) fossil_.TakeReadAhead();
    } else if (!callerCharset_.Pending()) {
      malformedRung_ = false;  // the burst is over
      return std::nullopt;
    } else if (AwaitRestOfKey(restDeadline)) {
      continue;
    } else {
      decoded = callerCharset_.Settle();
    }
    switch (decoded.verdict) {
      case Verdict::kNothingYet: continue;
      case Verdict::kCharacter:
        malformedRung_ = false;
        if (!NoBreakSpaceOfUtf8Call(decoded.character)) return decoded.character;
        decoded.verdict = Verdict::kRefused;
        break;
      case Verdict::kRefused:
      case Verdict::kMalformed: break;
    }
    if (!GoOnAfterNoCharacter(wait, decoded.verdict)) return std::nullopt;
  }
}

bool KeyReader::GoOnAfterNoCharacter(KeyWait wait, CallerCharset::Verdict verdict) {
  // A question's key that is no character is no answer, and what came with it goes.
  if (wait == KeyWait::kQuestion) {
    DropCallerBytes();
    return false;
  }
  // A character CP437 lacks rings as an unknown key does; a burst of bytes that are
  // no character rings once.
  if (verdict == CallerCharset::Verdict::kRefused || !malformedRung_) writer_.SendRemote("\x07");
  if (verdict == CallerCharset::Verdict::kMalformed) malformedRung_ = true;
  return true;
}

// CP437's 255 is a blank that no text takes (a CP437 caller's is ignored); a UTF-8
// caller's NO-BREAK SPACE, which maps to it, is refused as a character CP437 lacks
// is, not lost in silence. On a UTF-8 call no other byte gives 255.
bool KeyReader::NoBreakSpaceOfUtf8Call(uint8_t character) const {
  return character == kNoBreakSpace && callerCharset_.Current() == Charset::kUtf8;
}

void KeyReader::DropCallerBytes() {
  fossil_.DiscardReceived();
  callerCharset_.DropHeld();
}

bool KeyReader::AwaitRestOfKey(int64_t& deadline) {
  if (deadline < 0) deadline = clock_.MonotonicMs() + kRestOfKeyMs;
  if (fossil_.HungUp() || clock_.MonotonicMs() >= deadline) return false;
  // Serviced first, so that a sysop key or the minute's redraw do not end the wait at once.
  control_.Service();
  control_.WaitForInput(deadline, true);
  return true;
}

void KeyReader::EndKeyWaitPass(int64_t startedMs, bool keyFound) {
  const int64_t deadline = KeyWaitDeadline(startedMs);
  // A key found in the pass that reaches the deadline does not save the call.
  if (clock_.MonotonicMs() >= deadline) control_.ReturnToBoard(CallEnd::kInactivity);
  if (!keyFound) control_.WaitForInput(deadline, true);
}

std::string KeyReader::GetKey(KeyWait wait) {
  const int64_t started = BeginKeyWait(wait);
  // Each pass is serviced once: the first as the wait begins, the others after each
  // wait.
  for (;;) {
    writer_.SyncCursor();
    // The caller's key comes before a local one of the same pass; in text the
    // local one waits for the next key wait, an answer takes one key in all. (The
    // local key is moved in only when one waits: most passes never run that move.)
    std::string key = TakeCallerKey(wait);
    if (key.empty() && !localKeys_.empty()) key = PopLocalKey();
    if (!key.empty() && wait == KeyWait::kQuestion) DropLocalKeys();
    EndKeyWaitPass(started, !key.empty());
    if (!key.empty()) return key;
    control_.Service();
  }
}

ChatKey KeyReader::GetChatKey() {
  const int64_t started = BeginKeyWait(KeyWait::kText);
  for (;;) {
    writer_.SyncCursor();
    // The local keyboard comes first; the caller's line is not looked at then.
    if (std::string key = PopLocalKey(); !key.empty()) return {key, KeySide::kSysop};
    if (std::string key = TakeCallerKey(KeyWait::kText); !key.empty()) return {key, KeySide::kCaller};
    EndKeyWaitPass(started, false);
    control_.Service();
  }
}

void KeyReader::WaitForEnter(std::string_view prompt) {
  writer_.SendText(state_.ansiEnabled ? prompt : std::string_view("Press [ENTER] to continue."));
  while (GetKey(KeyWait::kQuestion) != "\r") {
  }
  writer_.EraseChars(26);
}

}  // namespace quorlin
