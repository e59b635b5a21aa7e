#pragma once
// The door's lower parts built alone over the test doubles, for tests of one part
// without the whole door: the record, the local screen, the line, the console, the
// minute clock and the screen writer, with a DoorControl that stands in for the rest.
#include <optional>
#include <string>

#include "door/console_choice.h"
#include "door/door_control.h"
#include "door/door_state.h"
#include "door/minute_clock.h"
#include "door/program_end.h"
#include "door/screen_writer.h"
#include "doubles/scripted_call.h"
#include "fossil/fossil.h"

namespace quorlin::testing {

// Waits as the event model would, on the test clock; an end of the call is noted and
// ends the part's work as the door's end does.
class TestDoorControl : public DoorControl {
 public:
  TestDoorControl(FakeClock& clock, Fossil& fossil) : clock_(clock), fossil_(fossil) {}
  void Service() override { ++services; }
  void WaitForInput(int64_t deadlineMs, bool watchLine) override {
    const int descriptors[] = {watchLine ? FakeClock::kLineDescriptor : -1};
    clock_.WaitForInput(descriptors, -1, -1, deadlineMs - clock_.MonotonicMs());
    if (watchLine) fossil_.NoteLineReadable();
  }
  void Pause(int64_t milliseconds) override { clock_.Advance(milliseconds); }
  void WaitForRoom() override { fossil_.SendHeldOutput(); }
  void CloseDoor(const std::string&, CallEnd end) override { EndCall(end); }
  void ReturnToBoard(CallEnd end) override { EndCall(end); }

  int services = 0;
  std::optional<CallEnd> ended;

 private:
  [[noreturn]] void EndCall(CallEnd end) {
    ended = end;
    throw ProgramEnd{kExitNormal};
  }

  FakeClock& clock_;
  Fossil& fossil_;
};

// A caller on line (COM1, plain), the line active.
struct DoorParts : FakeServices {
  DoorParts() {
    std::string reason;
    fossil.FossilActivate(0, reason);
  }
  DoorState state;
  LocalScreen screen;
  Fossil fossil{lines, clock};
  ConsoleChoice console{consoles};
  MinuteClock minutes{clock, state};
  TestDoorControl control{clock, fossil};
  CallerCharset callerCharset;
  ScreenWriter writer{state, screen, fossil, minutes, console, callerCharset, control};
};

}  // namespace quorlin::testing
