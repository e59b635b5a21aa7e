#pragma once
// The end of the running door: CloseDoor, the one path every end of the call takes,
// and ReturnToBoard, the F10 key's and the inactive key wait's way to it.
#include <functional>
#include <string>

#include "door/call_record.h"
#include "door/call_recorder.h"
#include "door/console_choice.h"
#include "door/door_state.h"
#include "door/event_model.h"
#include "door/screen_writer.h"
#include "platform/screen/local_screen.h"

namespace quorlin {

class Fossil;

class DoorClosing {
 public:
  DoorClosing(const DoorState& state, LocalScreen& screen, Fossil& fossil, ConsoleChoice& console,
              ScreenWriter& writer, EventModel& events, CallRecorder& recorder)
      : state_(state), screen_(screen), fossil_(fossil), console_(console), writer_(writer), events_(events),
        recorder_(recorder) {}

  // Called when the call ends, before the closing text: the application's last
  // chance to finish what must not be lost (it must not wait for keys).
  void SetClosingHook(std::function<void()> hook) { closingHook_ = std::move(hook); }
  // Once a close has done all the call's work, ProgramEnd carries the exit status up
  // to main, unwinding every frame on the way (so in-process tests observe the end).
  // The program may end the process there instead: given an ender, the close calls
  // it with the status, and nothing is left to unwind.
  using ProgramEnder = std::function<void(int exitStatus)>;
  void SetProgramEnder(ProgramEnder ender) { programEnder_ = std::move(ender); }
  // Every end of the running door says how the call ended, for the call record.
  [[noreturn]] void CloseDoor(const std::string& closingText, CallEnd end);
  [[noreturn]] void ReturnToBoard(CallEnd end);
  // The door is going away: unwound by a failure nothing foresaw, the call still
  // leaves its record; the line is given back in any case.
  void AtDoorEnd();

 private:
  // Output drained (or given up), the line given back and the door's descriptors of
  // it let go of: the caller is free before the door's last work.
  void LetGoOfTheLine();

  const DoorState& state_;
  LocalScreen& screen_;
  Fossil& fossil_;
  ConsoleChoice& console_;
  ScreenWriter& writer_;
  EventModel& events_;
  CallRecorder& recorder_;
  std::function<void()> closingHook_;
  ProgramEnder programEnder_;
  bool closing_ = false;
  bool lineLetGo_ = false;
};

}  // namespace quorlin
