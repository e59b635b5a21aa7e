// The event model: the sysop's hotkeys and the one-minute timer, serviced at every
// step boundary, and the waits and pauses during which they stay live.
#include <algorithm>

#include "door/door.h"
#include "fossil/fossil.h"

namespace quorlin {
namespace {

// PC scan codes of the keys the door traps.
constexpr char kF7 = 65, kF8 = 66, kF10 = 68, kCursorUp = 72, kCursorDown = 80, kAltD = 32;

}  // namespace

void Door::RunHandler(Handler handler, void (Door::*body)()) {
  if (running_[handler]) return;  // a handler is never entered twice
  HandlerGuard guard(*this, handler);
  (this->*body)();
  if (handler == kChatHandler || handler == kShellHandler) {
    lastHandlerEndMs_ = platform_.clock.MonotonicMs();
  }
}

void Door::DispatchSysopKey(const std::string& key) {
  if (key.size() == 2 && key[0] == '\0') {
    switch (key[1]) {
      case kF7: RunHandler(kChatHandler, &Door::SysopChat); return;
      case kF10: ReturnToBoard(CallEnd::kSysopReturn);
      case kAltD: RunHandler(kShellHandler, &Door::DosShell); return;
      case kCursorUp: RunHandler(kAddHandler, &Door::AddTime); return;
      case kCursorDown: RunHandler(kTakeHandler, &Door::TakeTime); return;
      case kF8: localKeys_.push_back("\x1b"); return;
      default: break;
    }
  }
  if (localKeys_.size() < 256) localKeys_.push_back(key);
}

void Door::Service() {
  if (!live_) return;
  if (platform_.signals.TerminateArrived()) CloseDoor("", CallEnd::kSignal);
  if (platform_.signals.HangupArrived()) {
    if (state.localMode == 1) CloseDoor("", CallEnd::kSignal);
    fossil_->MarkHungUp();
  }
  while (live_) {
    std::optional<std::string> key = console_->ReadKey();
    if (!key) break;
    DispatchSysopKey(*key);
  }
  // A hangup is acted on at once rather than at the next minute's check.
  if (state.localMode == 0 && fossil_->HungUp()) CheckCarrierAndTime();
  if (platform_.clock.MonotonicMs() >= nextTimerMs_) {
    nextTimerMs_ = platform_.clock.MonotonicMs() + kTimerMs;
    RunHandler(kTimerHandler, &Door::DrawStatusLine);
  }
}

void Door::WaitForInput(int64_t deadlineMs, bool watchLine) {
  // What the caller is to see goes out before the door sleeps.
  if (state.localMode == 0) fossil_->SendHeldOutput();
  // A line that has gone is acted on at the next step, not after a wait.
  if (live_ && state.localMode == 0 && fossil_->HungUp()) return;
  int64_t until = deadlineMs;
  if (live_) until = std::min(until, nextTimerMs_);
  console_->Show(screen_);
  const int lineDescriptor =
      state.localMode == 0 && fossil_->ActiveLine() ? fossil_->ActiveLine()->WaitDescriptor() : -1;
  // Outside key waits the line is watched for a hangup only: keys typed then wait.
  const int descriptors[] = {console_->WaitDescriptor(), watchLine ? lineDescriptor : -1};
  const uint32_t ready = platform_.clock.WaitForInput(descriptors, watchLine ? -1 : lineDescriptor,
                                                      until - platform_.clock.MonotonicMs());
  console_->AfterWait((ready & 1u) != 0);
  if (watchLine && (ready & 2u) != 0) fossil_->NoteLineReadable();
}

void Door::FlushCallerOutput() {
  if (!state.LocalMode()) fossil_->FossilFlushOutput(state.fossilPort);
}

void Door::Pause(int64_t milliseconds) {
  // The pause starts once what the caller is to see has left.
  FlushCallerOutput();
  const int64_t deadline = platform_.clock.MonotonicMs() + milliseconds;
  for (;;) {
    Service();
    if (platform_.clock.MonotonicMs() >= deadline) return;
    WaitForInput(deadline, false);
    // A caller who hung up during the pause is noticed now, not when it ends.
    if (state.localMode == 0) fossil_->FossilStatus(state.fossilPort);
  }
}

}  // namespace quorlin
