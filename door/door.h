#pragma once
// The door layer: the frame around a door's own dialogue. Door is its face for the
// application; the work is done by the parts it owns, each in a file of its own:
// start-up and close, the event model, the screen writer, the key reader, the sysop
// keys, the call recorder, the external programs and the extras.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/call_record.h"
#include "door/call_recorder.h"
#include "door/console_choice.h"
#include "door/door_closing.h"
#include "door/door_control.h"
#include "door/door_extras.h"
#include "door/door_platform.h"
#include "door/door_startup.h"
#include "door/door_state.h"
#include "door/event_model.h"
#include "door/external_programs.h"
#include "door/key_reader.h"
#include "door/line_editor.h"
#include "door/minute_clock.h"
#include "door/program_end.h"
#include "door/screen_writer.h"
#include "door/sysop_keys.h"
#include "door/text_items.h"
#include "platform/screen/local_screen.h"

namespace quorlin {

class Fossil;

class Door {
 public:
  explicit Door(Platform& platform);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  const DoorState& State() const { return state_; }
  LocalScreen& Screen() { return screen_; }
  LocalDateTime Now() { return platform_.clock.Now(); }

  // Start-up and close.
  void UseStartupOptions(StartupOptions options) {
    callerCharset_ = CallerCharset(options.charset);
    startup_.UseStartupOptions(std::move(options));
  }
  void OpenDoor(const std::string& controlFileName) { startup_.OpenDoor(controlFileName); }
  void OpenDoor(const std::vector<std::string>& controlLines, const std::string& controlFileName) {
    startup_.OpenDoor(controlLines, controlFileName);
  }
  void InitDoor(int16_t statusForeground, int16_t statusBackground, const std::string& doorName,
                int16_t minutesPerKey) {
    startup_.InitDoor(statusForeground, statusBackground, doorName, minutesPerKey);
  }
  [[noreturn]] void FailStartup(const std::vector<std::string>& lines, int row, int exitStatus,
                                const std::string& reason) {
    startup_.FailStartup(lines, row, exitStatus, reason);
  }
  void SetClosingHook(std::function<void()> hook) { closing_.SetClosingHook(std::move(hook)); }
  void SetProgramEnder(DoorClosing::ProgramEnder ender) { closing_.SetProgramEnder(std::move(ender)); }
  [[noreturn]] void CloseDoor(const std::string& closingText, CallEnd end) { closing_.CloseDoor(closingText, end); }
  int16_t MinuteOfDay() { return minutes_.MinuteOfDay(); }

  // The event model.
  void Pause(int64_t milliseconds) { events_.Pause(milliseconds); }
  LockWait FileLockWait(const std::string& fileName) { return events_.FileLockWait(fileName); }

  // Output.
  void SendLocal(std::string_view text) { writer_.SendLocal(text); }
  void SendRemote(std::string_view text) { writer_.SendRemote(text); }
  void SendText(std::string_view text) { writer_.SendText(text); }
  void SendColor(std::string_view text) { writer_.SendColor(text); }
  void EraseChars(int count) { writer_.EraseChars(count); }
  void NewLines(int count) { writer_.NewLines(count); }
  void ClearScreen() { writer_.ClearScreen(); }
  void MoveCursor(int column, int row) { writer_.MoveCursor(column, row); }
  void CenterText(std::string_view text) { writer_.CenterText(text); }
  void DrawStatusLine() { writer_.DrawStatusLine(); }
  void FlushCallerOutput() { writer_.FlushCallerOutput(); }
  void ShowSysopNotice(const std::string& text) { writer_.ShowSysopNotice(text); }

  // Input.
  std::string GetKey(KeyWait wait = KeyWait::kQuestion) { return keys_.GetKey(wait); }
  ChatKey GetChatKey() { return keys_.GetChatKey(); }
  // An edited line of text; the caller's typed-ahead keys are kept.
  std::string GetLine(int maximumLength, LineMode mode) { return lineEditor_.GetLine(maximumLength, mode); }
  std::string GetMessageText(int maximumLength) { return lineEditor_.GetMessageText(maximumLength); }
  EditedLine ReadEditedLine(const LineRules& rules, std::string startText = "", const WhileEditing& whileEditing = {}) {
    return lineEditor_.ReadEditedLine(rules, std::move(startText), whileEditing);
  }
  void WaitForEnter(std::string_view prompt) { keys_.WaitForEnter(prompt); }

  // The sysop's handlers, and the extras for door programs.
  void DosShell() { sysopKeys_.DosShell(); }
  void TakeTime() { sysopKeys_.TakeTime(); }
  void PageSysop() { extras_.PageSysop(); }
  void ShowTextFile(const std::string& fileName, bool paged, bool stoppable) {
    extras_.ShowTextFile(fileName, paged, stoppable);
  }
  ProgramOutcome RunOnLine(const std::string& commandLine) { return programs_.RunOnLine(commandLine); }

  // What the call record tells of the message, the download and a failed file.
  void NoteMessage(MessageFate fate, int lines) { recorder_.NoteMessage(fate, lines); }
  void NoteDownload(DownloadOutcome outcome, int senderStatus) { recorder_.NoteDownload(outcome, senderStatus); }
  void NoteConfigurationError(const std::string& failure) { recorder_.NoteConfigurationError(failure); }

 private:
  // What the parts call back into, given over the parts themselves.
  class Control final : public DoorControl {
   public:
    explicit Control(Door& door) : door_(door) {}
    void Service() override { door_.events_.Service(); }
    void WaitForInput(int64_t deadlineMs, bool watchLine) override { door_.events_.WaitForInput(deadlineMs, watchLine); }
    void Pause(int64_t milliseconds) override { door_.events_.Pause(milliseconds); }
    void WaitForRoom() override { door_.events_.WaitForRoom(); }
    void CloseDoor(const std::string& closingText, CallEnd end) override { door_.closing_.CloseDoor(closingText, end); }
    void ReturnToBoard(CallEnd end) override { door_.closing_.ReturnToBoard(end); }

   private:
    Door& door_;
  };

  Platform& platform_;
  Control control_{*this};
  DoorState state_;
  LocalScreen screen_;
  std::unique_ptr<Fossil> fossil_;  // the line stays below the door layer
  ConsoleChoice console_;
  MinuteClock minutes_;
  CallRecorder recorder_;
  CallerCharset callerCharset_;  // shared by what the caller is sent and what the caller types
  ScreenWriter writer_;
  KeyReader keys_;
  LineEditor lineEditor_;
  ExternalPrograms programs_;
  SysopKeys sysopKeys_;
  EventModel events_;
  DoorClosing closing_;
  DoorStartup startup_;
  DoorExtras extras_;
};

}  // namespace quorlin
