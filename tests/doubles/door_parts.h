#pragma once
// The door's lower parts built alone over the test doubles, for tests of one part
// without the whole door: the record, the local screen, the line, the console, the
// minute clock and the screen writer, with a DoorControl that stands in for the rest;
// and, for the parts built on them, the key reader, the sysop keys and the event model.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door/console_choice.h"
#include "door/door_control.h"
#include "door/door_state.h"
#include "door/event_model.h"
#include "door/external_programs.h"
#include "door/key_reader.h"
#include "door/minute_clock.h"
#include "door/program_end.h"
#include "door/screen_writer.h"
#include "door/sysop_keys.h"
#include "doubles/scripted_call.h"
#include "fossil/fossil.h"

namespace quorlin::testing {

// Waits as the event model would, on the test clock, the script's events arriving
// meanwhile (a pause's too); an end of the call is noted and ends the part's work as
// the door's end does.
class TestDoorControl : public DoorControl {
 public:
  TestDoorControl(FakeClock& clock, Fossil& fossil) : clock_(clock), fossil_(fossil) {}
  void Service() override {
    ++services;
    if (whileServicing) whileServicing();
  }
  void WaitForInput(int64_t deadlineMs, bool watchLine) override {
    const int descriptors[] = {watchLine ? FakeClock::kLineDescriptor : -1};
    clock_.WaitForInput(descriptors, -1, -1, deadlineMs - clock_.MonotonicMs());
    if (watchLine) fossil_.NoteLineReadable();
  }
  void Pause(int64_t milliseconds) override {
    pauses.push_back(milliseconds);
    const int64_t deadline = clock_.MonotonicMs() + milliseconds;
    while (clock_.MonotonicMs() < deadline) clock_.WaitForInput({}, -1, -1, deadline - clock_.MonotonicMs());
  }
  void WaitForRoom() override {
    ++roomWaits;
    fossil_.SendHeldOutput();
  }
  void CloseDoor(const std::string& text, CallEnd end) override {
    closingText = text;
    EndCall(end);
  }
  void ReturnToBoard(CallEnd end) override { EndCall(end); }

  std::function<void()> whileServicing;  // what the event model would do at a step boundary
  int services = 0;
  int roomWaits = 0;
  std::vector<int64_t> pauses;  // each pause's length, in order
  std::optional<CallEnd> ended;
  std::string closingText;  // what CloseDoor was given

 private:
  [[noreturn]] void EndCall(CallEnd end) {
    ended = end;
    throw ProgramEnd{kExitNormal};
  }

  FakeClock& clock_;
  Fossil& fossil_;
};

// A caller on line (COM1, plain), the line active; or, for start-up, not opened yet.
struct DoorParts : FakeServices {
  enum class LineAtStart { kActive, kNotOpened };
  DoorParts() : DoorParts(LineAtStart::kActive) {}
  explicit DoorParts(LineAtStart line) {
    std::string reason;
    if (line == LineAtStart::kActive) fossil.FossilActivate(0, reason);
  }
  // The call starts now with the minutes given; a time key is worth one minute.
  void StartCall(int minutesLeft) {
    minutes.StartCall();
    state.endMinute = int16_t(state.startMinute + minutesLeft);
    state.minutesPerKey = 1;
  }

  DoorState state;
  LocalScreen screen;
  Fossil fossil{lines, clock};
  ConsoleChoice consoleChoice{consoles};  // the door's choice; the fake console is FakeServices::console
  MinuteClock minutes{clock, state};
  TestDoorControl control{clock, fossil};
  CallerCharset callerCharset;
  ScreenWriter writer{state, screen, fossil, minutes, consoleChoice, callerCharset, control};
};

// The parts up to the sysop's keys: the key reader and the external programs too.
struct SysopDoorParts : DoorParts {
  using DoorParts::DoorParts;
  KeyReader keys{state, fossil, clock, writer, callerCharset, control};
  ExternalPrograms externalPrograms{state, screen, fossil, consoleChoice, writer, programs, clock, minutes, control};
  SysopKeys sysopKeys{state, screen, writer, keys, minutes, externalPrograms, control};
};

// ... and the event model over them, for the parts that arm it and disarm it.
struct EventDoorParts : SysopDoorParts {
  using SysopDoorParts::SysopDoorParts;
  EventModel events{state, screen, fossil, clock, signals, consoleChoice, writer, keys, sysopKeys, control};
};

}  // namespace quorlin::testing
