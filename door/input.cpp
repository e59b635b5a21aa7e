// Key and line input from the caller's line and the sysop's keyboard. The waits
// block until a key, the next timer tick or the inactivity deadline, and return
// what a wait that looked again and again would have returned.
#include "door/door.h"
#include "fossil/fossil.h"

namespace quorlin {

void Door::FlushLocalKeys() {
  Service();
  localKeys_.clear();
}

std::string Door::PopLocalKey() {
  if (localKeys_.empty()) return "";
  std::string key = std::move(localKeys_.front());
  localKeys_.pop_front();
  return key;
}

int64_t Door::KeyWaitDeadline(int64_t startedMs) const {
  // Time spent in a chat or a shell does not count against the caller.
  const int64_t from = lastHandlerEndMs_ > startedMs ? lastHandlerEndMs_ : startedMs;
  return from + int64_t(kInactivitySeconds) * 1000;
}

int64_t Door::BeginKeyWait() {
  // Whatever either side typed before the wait is dropped.
  if (state.localMode == 0) fossil_->FossilPurgeInput(state.fossilPort);
  FlushLocalKeys();
  return platform_.clock.MonotonicMs();
}

std::string Door::TakeCallerKey() {
  if (state.localMode == 1) return "";
  const int received = fossil_->FossilReadAhead(state.fossilPort);
  if (received == Fossil::kNothingWaiting) return "";
  fossil_->DiscardReceived();
  return std::string(1, char(received));
}

void Door::EndKeyWaitPass(int64_t startedMs, bool keyFound) {
  const int64_t deadline = KeyWaitDeadline(startedMs);
  // A key found in the pass that reaches the deadline does not save the call.
  if (platform_.clock.MonotonicMs() >= deadline) ReturnToBoard(CallEnd::kInactivity);
  if (!keyFound) WaitForInput(deadline, true);
}

std::string Door::GetKey() {
  const int64_t started = BeginKeyWait();
  for (;;) {
    Service();
    SyncCursor();
    std::string key = PopLocalKey();
    // The caller's key wins over a local one of the same pass.
    if (std::string callerKey = TakeCallerKey(); !callerKey.empty()) key = callerKey;
    EndKeyWaitPass(started, !key.empty());
    if (!key.empty()) return key;
  }
}

std::string Door::GetChatKey(int16_t& source) {
  if (state.localMode == 1) source = 1;
  const int64_t started = BeginKeyWait();
  for (;;) {
    Service();
    SyncCursor();
    // The local keyboard comes first; the caller's line is not looked at then.
    std::string key = PopLocalKey();
    int16_t side = 1;
    if (key.empty()) {
      key = TakeCallerKey();
      side = 0;
    }
    if (!key.empty()) {
      source = side;
      return key;
    }
    EndKeyWaitPass(started, false);
  }
}

namespace {

bool AcceptedByMode(int mode, const std::string& key) {
  const auto code = static_cast<unsigned char>(key[0]);
  switch (mode) {
    case 1: return true;
    case 2: return (code >= 65 && code <= 122) || code == 32;
    case 3: return (code >= 48 && code <= 57) || code == 32;
    default: return key.size() == 1 && code >= 32 && code <= 126;  // a message line's characters
  }
}

constexpr int kMessageTextMode = 0;

}  // namespace

std::string Door::GetLine(int maximumLength, int mode) {
  if (maximumLength < 1 || mode < 1 || mode > 3) return "";
  return ReadEditedLine(maximumLength, mode);
}

std::string Door::GetMessageText(int maximumLength) {
  if (maximumLength < 1) return "";
  return ReadEditedLine(maximumLength, kMessageTextMode);
}

std::string Door::ReadEditedLine(int maximumLength, int mode) {
  std::string line;
  int count = 0;
  for (;;) {
    const std::string key = GetKey();
    if (key == "\b") {
      if (count >= 1) {
        EraseChars(1);
        --count;
        line.resize(size_t(count) < line.size() ? size_t(count) : line.size());
      }
    } else if (key == "\r") {
      NewLines(1);
      return line;
    } else if (count < maximumLength && AcceptedByMode(mode, key)) {
      SendText(key);
      ++count;
      line += key;
    } else {
      SendRemote("\x07");
    }
  }
}

void Door::WaitForEnter(std::string_view prompt) {
  SendText(state.ansiEnabled == 1 ? prompt : std::string_view("Press [ENTER] to continue."));
  while (GetKey() != "\r") {
  }
  EraseChars(26);
}

}  // namespace quorlin
