#include "door/event_model.h"

#include <algorithm>
#include <optional>
#include <string>

#include "door/running_flag.h"
#include "fossil/fossil.h"
#include "platform/time/signals.h"

namespace quorlin {

void EventModel::Arm() {
  live_ = true;
  nextTimerMs_ = clock_.MonotonicMs() + kTimerMs;
}

// Most services find nothing to do: what there is to do is done out of line, so that
// the look itself stays a few lines of code.
void EventModel::Service() {
  if (!live_) return;
  if (signals_.TerminateArrived() || signals_.HangupArrived()) TakeEndingSignals();
  // A full queue leaves the rest of a long paste at the keyboard, in its order.
  while (live_ && sysopKeys_.TakesKeys()) {
    std::optional<std::string> key = console_.Console().ReadKey();
    if (!key) break;
    sysopKeys_.Dispatch(*key);
  }
  // A hangup is acted on at once rather than at the next minute's check.
  if (!state_.localMode && fossil_.HungUp()) writer_.CheckCarrierAndTime();
  if (clock_.MonotonicMs() >= nextTimerMs_) RunMinuteTimer();
}

void EventModel::TakeEndingSignals() {
  if (signals_.TerminateArrived()) control_.CloseDoor("", CallEnd::kSignal);
  if (signals_.HangupArrived()) {
    if (state_.localMode) control_.CloseDoor("", CallEnd::kSignal);
    fossil_.MarkHungUp();
  }
}

void EventModel::RunMinuteTimer() {
  nextTimerMs_ = clock_.MonotonicMs() + kTimerMs;
  if (timerRunning_) return;
  RunningFlag running(timerRunning_);
  writer_.DrawStatusLine();
}

void EventModel::WaitForInput(int64_t deadlineMs, bool watchLine) {
  // What the caller is to see goes out before the door sleeps.
  if (!state_.localMode) fossil_.SendHeldOutput();
  // A line that has gone is acted on at the next step, not after a wait.
  if (live_ && !state_.localMode && fossil_.HungUp()) return;
  int64_t until = deadlineMs;
  if (live_) until = std::min(until, nextTimerMs_);
  SysopConsole& console = console_.Console();
  console.Show(screen_);
  const int lineDescriptor =
      !state_.localMode && fossil_.ActiveLine() ? fossil_.ActiveLine()->WaitDescriptor() : -1;
  // The keyboard is watched while its keys have room; the line, outside key waits, for a
  // hangup only: keys typed then wait.
  const int keyboardDescriptor = sysopKeys_.TakesKeys() ? console.WaitDescriptor() : -1;
  const int descriptors[] = {keyboardDescriptor, watchLine ? lineDescriptor : -1};
  // Output the caller has not taken yet goes on as soon as there is room.
  const int writable = !state_.localMode ? fossil_.OutputWaitDescriptor() : -1;
  const uint32_t ready =
      clock_.WaitForInput(descriptors, watchLine ? -1 : lineDescriptor, writable, until - clock_.MonotonicMs());
  console.AfterWait(keyboardDescriptor < 0 || (ready & 1u) != 0);
  if (watchLine && (ready & 2u) != 0) fossil_.NoteLineReadable();
  // While the sysop's keys have no room the console is not read, so it does not take
  // a window change either: the change waits with the keys, and the next wait sleeps.
  if (keyboardDescriptor < 0) QuietWindowChangeWake();
}

void EventModel::WaitForRoom() {
  if (state_.localMode) return;
  if (!live_ || waitingForRoom_) {
    fossil_.SendHeldOutput();
    return;
  }
  RunningFlag waiting(waitingForRoom_);
  while (!fossil_.SendHeldOutput()) {
    Service();
    const int64_t deadline = keys_.InactivityDeadline();
    if (clock_.MonotonicMs() >= deadline) control_.ReturnToBoard(CallEnd::kInactivity);
    WaitForInput(deadline, false);
  }
}

LockWait EventModel::FileLockWait(const std::string& fileName) {
  LockWait wait;
  wait.clock = &clock_;
  wait.ending = [this] { return signals_.TerminateArrived() || signals_.HangupArrived(); };
  wait.held = [this, fileName](const std::string& holder) {
    writer_.ShowSysopNotice(fileName + " is locked by " + holder + "; waiting up to " +
                            std::to_string(LockWait::kDefaultLimitMs / 1000) + " seconds");
    console_.Console().Show(screen_);
  };
  return wait;
}

void EventModel::Pause(int64_t milliseconds) {
  // The pause starts once what the caller is to see has left.
  writer_.FlushCallerOutput();
  const int64_t deadline = clock_.MonotonicMs() + milliseconds;
  for (;;) {
    Service();
    if (clock_.MonotonicMs() >= deadline) return;
    WaitForInput(deadline, false);
    // A caller who hung up during the pause is noticed now, not when it ends.
    if (!state_.localMode) fossil_.FossilStatus();
  }
}

}  // namespace quorlin
