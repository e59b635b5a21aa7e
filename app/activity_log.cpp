// The activity log Quorlin.Log and the offer to download it.
#include <filesystem>
#include <system_error>

#include "app/flow.h"
#include "app/log_blocks.h"
#include "platform/files/dos_path.h"
#include "platform/files/file_store.h"
#include "platform/posix/ascii.h"

namespace quorlin {
namespace {

constexpr char kSenderCommand[] = "dsz sz quorlin.log";

// Looked at without FileExists, which would remove an empty log that another node
// has just created and is about to write.
bool HoldsSomething(const std::string& path) {
  std::error_code error;
  return std::filesystem::file_size(path, error) > 0 && !error;
}

}  // namespace

bool LogoffMessageApp::AppendRecord(bool& created, std::string& reason) {
  const std::string header =
      BannerBox() + kStarLine + "User Activity Log Created from " + control_.Line(2) + "\r\n";
  std::string record;
  if (!message_.Line(1).empty()) {
    record = kStarLine + MessageHeader(door_.Now(), door_.State().userFullName) + MessageLinesText(message_);
  }
  return AppendWithHeader(SavePath(kActivityLog), header, record, created, reason,
                          door_.FileLockWait(kActivityLogName));
}

Step LogoffMessageApp::RecordInActivityLog() {
  recordPending_ = false;
  bool created = false;
  std::string reason;
  // The existence test, the creation and the append happen under one lock, so
  // nodes sharing the log never cut or interleave each other's records.
  const bool appended = AppendRecord(created, reason);
  // A caller who quit has the message in the log alone, and only when it got there.
  if (appended && !saved_) door_.NoteMessage(MessageFate::kLogged, MessageLineCount(message_));
  if (created) door_.NewLines(1);
  if (!appended) ConfigurationError(reason);
  return Step::kFarewell;
}

Step LogoffMessageApp::OfferLogDownload() {
  for (;;) {
    door_.SendColor("\x1b[1;37m");
    door_.SendText("Would you like to download the user activity log? (Y/n): ");
    const std::string key = door_.GetKey();
    if (key == "\r" || (key.size() == 1 && UpperKey(key) == 'Y')) return Step::kDownloadActivityLog;
    if (key.size() == 1 && UpperKey(key) == 'N') return Step::kRecordInActivityLog;
    door_.NewLines(1);
  }
}

Step LogoffMessageApp::DownloadActivityLog() {
  door_.ClearScreen();
  door_.SendColor("\x1b[1;33m");
  door_.SendText("Preparing ZModem Download of QUORLIN.LOG");
  door_.NewLines(1);
  door_.SendLocal("\x1b[1;1H");
  door_.SendColor("\x1b[0;37m");
  const bool logThere = HoldsSomething(SavePath(kActivityLog));
  const ProgramOutcome sender = door_.RunOnLine(kSenderCommand);
  // A command processor that cannot run is the sysop's to mend; a failed transfer is not.
  if (!sender.started && !sender.callerLeft) ConfigurationError(sender.reason);
  // Noted before anything more is sent: a caller who left ends the call there.
  const DownloadOutcome outcome = sender.callerLeft          ? DownloadOutcome::kCallerLeft
                                  : !logThere                ? DownloadOutcome::kNoLog
                                  : sender.exitStatus != 0   ? DownloadOutcome::kFailed
                                                             : DownloadOutcome::kComplete;
  door_.NoteDownload(outcome, sender.exitStatus);
  // The door ended the sender at the caller's time limit: the time check ends the call.
  if (sender.timeUp) door_.DrawStatusLine();
  door_.ClearScreen();
  door_.SendColor("\x1b[1;37m");
  if (!logThere) {
    door_.SendText("Sorry, there is no activity log to download yet.");
  } else if (outcome != DownloadOutcome::kComplete) {
    door_.SendText("Download NOT completed!");
  } else {
    door_.SendText("Download Complete!");
    return Step::kRecordInActivityLog;
  }
  door_.ShowSysopNotice(std::string(kSenderCommand) + " ended with exit status " +
                        std::to_string(sender.exitStatus) + (logThere ? "" : "; there was no Quorlin.Log yet"));
  return Step::kRecordInActivityLog;
}

}  // namespace quorlin
