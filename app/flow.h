#pragma once
// The logoff message application: its control file, its message and its steps.
#include <array>
#include <string>
#include <vector>

#include "app/numbered_lines.h"
#include "door/door.h"

namespace quorlin {

inline constexpr char kProductName[] = "Quorlin Version 2.10";
inline constexpr char kControlFileName[] = "Quorlin.Ctl";
inline constexpr char kActivityLogName[] = "Quorlin.Log";


enum class Step {
  kGreeting,
  kMessageEntry,
  kReviewMenu,
  kListMessage,
  kEditLine,
  kQuitConfirm,
  kSaveMessage,
  kOfferLogDownload,
  kDownloadActivityLog,
  kRecordInActivityLog,
  kFarewell,
};

class LogoffMessageApp {
 public:
  explicit LogoffMessageApp(Door& door) : door_(door) {}

  // Reads the control file, starts the door and runs the steps; ends only through
  // the door's end of the program.
  [[noreturn]] void Run();

  const ControlFile& Control() const { return control_; }
  const MessageLines& Message() const { return message_; }

 private:
  std::vector<std::string> ReadControlFile();
  Step Greeting();
  Step MessageEntry();
  Step ReviewMenu();
  Step ListMessage();
  Step EditLine();
  Step QuitConfirm();
  Step SaveMessage();
  Step OfferLogDownload();
  Step DownloadActivityLog();
  Step RecordInActivityLog();
  [[noreturn]] void Farewell();

  void ChooseMessageColor();
  // A bulletin or the log that cannot be written now would lose the caller's message
  // at Save: found before the greeting, it ends the call on the configuration error.
  void CheckFilesCanBeWritten();
  // The files the save writes, where the check found them (resolved now when it has not run).
  enum SavedFile { kAnsiBulletin, kPlainBulletin, kActivityLog };
  std::string SavePath(SavedFile file) const;
  // Shows the configuration-error screen and ends the call; the failure (the file and
  // the system's reason) goes to the call record.
  [[noreturn]] void ConfigurationError(const std::string& failure);
  // Appends the record, creating the log first; false (with the reason) on failure.
  bool AppendRecord(bool& created, std::string& reason);
  void StartMessageEntryScreen();
  // The lines typed so far and not saved, for the call record.
  void NoteUnsavedLines(int lines);
  void SendLinePrefix(int lineNumber);

  Door& door_;
  ControlFile control_;
  MessageLines message_;
  int messageColor_ = 0;
  bool recordPending_ = false;
  bool saved_ = false;  // the bulletins hold this caller's message
  std::array<std::string, 3> savePaths_;  // by SavedFile, as the start-up check resolved them
};

}  // namespace quorlin
