#pragma once
// Start-up: OpenDoor reads the control file's first lines and the board's drop file
// into DoorState and opens the caller's line; InitDoor arms the events and draws the
// first status rows. A failure on the way shows its message on the local screen only
// and ends the program.
#include <cstdint>
#include <string>
#include <vector>

#include "door/call_recorder.h"
#include "door/console_choice.h"
#include "door/door_state.h"
#include "door/event_model.h"
#include "door/minute_clock.h"
#include "door/screen_writer.h"
#include "platform/charset/caller_charset.h"
#include "platform/screen/local_screen.h"

namespace quorlin {

class Fossil;
class LineFactory;
struct DropFileContents;
struct DropFileFault;

// What the command line says about start-up. Left empty, the door starts as a
// board without options expects: DORINFO1.DEF from control-file line 1's directory.
struct StartupOptions {
  std::string dropFile;    // a drop file of any kind; control-file line 1 is then unused
  int16_t node = 0;        // the board's node; without dropFile, names DORINFO<n>.DEF
  bool lineNamed = false;  // the sysop named the line: a DOOR32.SYS descriptor gives way
  bool lineOption = false;  // the command line named it (--line)
  // Where the drop file gives the caller's real name and an alias, the real name is
  // published; otherwise the alias, as bulletins are public.
  bool realName = false;
  Charset charset = Charset::kAuto;  // the caller's character set; auto: told by the caller's keys
};

class DoorStartup {
 public:
  DoorStartup(DoorState& state, LocalScreen& screen, Fossil& fossil, LineFactory& lines, ConsoleChoice& console,
              MinuteClock& minutes, CallRecorder& recorder, ScreenWriter& writer, EventModel& events)
      : state_(state), screen_(screen), fossil_(fossil), lines_(lines), console_(console), minutes_(minutes),
        recorder_(recorder), writer_(writer), events_(events) {}

  // The node, when the board gives it on the command line, names the call from the start.
  void UseStartupOptions(StartupOptions options) {
    options_ = std::move(options);
    state_.boardNode = options_.node;
  }
  void OpenDoor(const std::string& controlFileName);
  // The same with the control file's lines already read, so that it is read once.
  void OpenDoor(const std::vector<std::string>& controlLines, const std::string& controlFileName);
  void InitDoor(int16_t statusForeground, int16_t statusBackground, const std::string& doorName,
                int16_t minutesPerKey);
  // Message lines on the cleared local screen from the row given, then the reason
  // line (the path the door tried and what it found there), then the end of the
  // program with a non-zero status. The call record holds the reason.
  [[noreturn]] void FailStartup(const std::vector<std::string>& lines, int row, int exitStatus,
                                const std::string& reason);

 private:
  DropFileContents ReadDropFile();
  void UseInheritedLine(const DropFileContents& dropFile);
  std::string DropFileDisplayName() const;
  [[noreturn]] void FailDropFile(std::vector<std::string> message, int exitStatus, const std::string& found);
  [[noreturn]] void FailDropFileText(const DropFileFault& fault);
  [[noreturn]] void FailControlLine(const std::string& message, int exitStatus, const std::string& found);

  DoorState& state_;
  LocalScreen& screen_;
  Fossil& fossil_;
  LineFactory& lines_;
  ConsoleChoice& console_;
  MinuteClock& minutes_;
  CallRecorder& recorder_;
  ScreenWriter& writer_;
  EventModel& events_;
  StartupOptions options_;
  std::string controlFileName_;  // looked up for its absolute path only when a line of it fails
  std::string dropFilePath_;    // where the drop file was looked for
  bool dropFileNamed_ = false;  // by an option, not by the default DORINFO1.DEF
  bool dorInfoNames_ = true;  // a DORINFO's names, capitalised whatever their case
};

}  // namespace quorlin
