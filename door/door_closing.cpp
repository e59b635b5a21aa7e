#include "door/door_closing.h"

#include <exception>

#include "door/program_end.h"
#include "fossil/fossil.h"

namespace quorlin {

void DoorClosing::CloseDoor(const std::string& closingText, CallEnd end) {
  if (closing_) throw ProgramEnd{kExitNormal};
  closing_ = true;
  recorder_.BeginRecord(end);
  events_.Disarm();
  if (closingHook_) {
    auto hook = std::move(closingHook_);
    closingHook_ = nullptr;
    try {
      hook();
    } catch (const ProgramEnd&) {
      throw;  // an end inside the hook: the first end stands
    } catch (...) {
      recorder_.NoteClosingFailed();  // the program ends with its internal-failure status
      throw;
    }
  }
  const std::string text = closingText.empty() ? "Now returning to " + state_.bbsName + "..." : closingText;
  // A caller who takes nothing more is not waited for: the end's own words are for
  // the local screen alone then, and the record tells what was dropped.
  const bool stalled = !state_.localMode && fossil_.OutputStalled();
  if (stalled) {
    writer_.SendLocal(text);
  } else {
    writer_.SendText(text);
  }
  LetGoOfTheLine();
  screen_.DirectColor(7, 0);
  console_.Console().Finish(screen_);
  // The caller and the board never wait for the log: the record goes last.
  recorder_.SendRecord();
  if (programEnder_) programEnder_(kExitNormal);
  throw ProgramEnd{kExitNormal};
}

void DoorClosing::ReturnToBoard(CallEnd end) {
  writer_.ClearScreen();
  if (state_.ansiEnabled) writer_.SendText("\x1b[1;33m");
  writer_.SendText("Sorry, but a system event is occuring.");
  writer_.NewLines(1);
  writer_.SendText("Please try using this door another time.");
  writer_.NewLines(1);
  writer_.NewLines(3);
  if (state_.ansiEnabled) {
    CloseDoor("\x1b[37mLoading \x1b[34m" + state_.bbsName + "\x1b[37m...", end);
  }
  CloseDoor("Loading " + state_.bbsName + "...", end);
}

void DoorClosing::LetGoOfTheLine() {
  // Once: the door's end after a close finds its descriptors given up already.
  if (state_.localMode || !fossil_.ActiveLine() || lineLetGo_) return;
  lineLetGo_ = true;
  recorder_.NoteOutputDropped(fossil_.FossilDeactivate());
  fossil_.ReleaseLine();
}

void DoorClosing::AtDoorEnd() {
  // Unwound by a failure nothing foresaw (the program reports it on standard error):
  // the call still leaves its line in the system log, once the line is let go of.
  const bool recordDue = !recorder_.RecordSent() && std::uncaught_exceptions() > 0;
  try {
    if (recordDue && !closing_) recorder_.BeginRecord(CallEnd::kInternalFailure);
  } catch (...) {
  }
  LetGoOfTheLine();
  if (!recordDue) return;
  try {
    recorder_.SendRecord();
  } catch (...) {
  }
}

}  // namespace quorlin
