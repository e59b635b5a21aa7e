// The call record: what the door notes during the call and the line it sends to the
// system log at the end.
#include "door/call_record.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "door/door.h"
#include "fossil/fossil.h"

namespace quorlin {
namespace {

bool FailureEnd(const CallRecord& record) {
  return record.end == CallEnd::kConfigurationError || record.end == CallEnd::kStartupFailure ||
         record.end == CallEnd::kInternalFailure;
}

std::string HowItEnded(const CallRecord& record) {
  switch (record.end) {
    case CallEnd::kFarewell: return "farewell";
    case CallEnd::kQuitWithoutSaving: return "quit without saving";
    case CallEnd::kSysopReturn: return "F10";
    case CallEnd::kLostCarrier: return "lost carrier";
    case CallEnd::kTimeLimit: return "time limit";
    case CallEnd::kInactivity: return "inactivity";
    case CallEnd::kSignal: return "signal";
    case CallEnd::kConfigurationError: return "configuration error: " + record.failure;
    case CallEnd::kStartupFailure: return "start-up failure: " + record.failure;
    case CallEnd::kInternalFailure: return "internal failure";
  }
  return "unknown end";
}

// A log that could not be written while the call was closing is told after the end.
std::string EndText(const CallRecord& record) {
  if (FailureEnd(record) || record.failure.empty()) return HowItEnded(record);
  return HowItEnded(record) + ", then configuration error: " + record.failure;
}

std::string Count(int count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

std::string MessageText(const CallRecord& record) {
  const std::string lines = Count(record.messageLines, "line");
  switch (record.message) {
    case MessageFate::kNone: return "no message";
    case MessageFate::kSaved: return "message saved, " + lines;
    case MessageFate::kLogged: return record.messageLines > 0 ? "message not saved, " + lines + " logged" : "no message";
    case MessageFate::kLost: return "message not saved, " + lines + " lost";
  }
  return "message unknown";
}

std::string DownloadText(const CallRecord& record) {
  const std::string status = ", sender exit status " + std::to_string(record.senderStatus);
  switch (record.download) {
    case DownloadOutcome::kNone: return "no download";
    case DownloadOutcome::kComplete: return "download complete" + status;
    case DownloadOutcome::kFailed: return "download failed" + status;
    case DownloadOutcome::kNoLog: return "download failed, no log yet" + status;
  }
  return "download unknown";
}

// Names come from the drop file: nothing in them may steer the reader's terminal.
std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return text;
}

}  // namespace

std::string CallRecordLine(const CallRecord& record) {
  return Printable(record.node + ": " + (record.caller.empty() ? "caller unknown" : record.caller) + "; " +
                   EndText(record) + "; " + MessageText(record) + "; " + DownloadText(record) + "; " +
                   Count(record.minutes, "minute"));
}

void Door::NoteMessage(MessageFate fate, int lines) {
  record_.message = fate;
  record_.messageLines = lines;
}

void Door::NoteDownload(DownloadOutcome outcome, int senderStatus) {
  record_.download = outcome;
  record_.senderStatus = senderStatus;
}

void Door::NoteConfigurationError(const std::string& failure) { record_.failure = failure; }

void Door::BeginCallRecord(CallEnd end) {
  record_.end = end;
  // Before the door opened there is no start minute.
  record_.minutes = callStarted_ ? std::max(0, MinuteOfDay() - state.startMinute) : 0;
  // Asked while the line is still open: standard error may be that very line.
  std::vector<int> callerDescriptors;
  if (!state.LocalMode() && fossil_->ActiveLine()) {
    callerDescriptors.push_back(fossil_->ActiveLine()->WaitDescriptor());
    if (platform_.lines.IsStdio(state.fossilPort)) callerDescriptors.insert(callerDescriptors.end(), {0, 1});
  }
  standardErrorIsCallerLine_ = platform_.systemLog.StandardErrorIsAmong(callerDescriptors);
}

void Door::SendCallRecord() {
  recordSent_ = true;
  record_.node = NodeName();
  record_.caller = state.userFullName == " " ? "" : state.userFullName;
  // Start-up failures report on standard error themselves.
  const bool fileFailed = record_.end != CallEnd::kStartupFailure && !record_.failure.empty();
  const std::string line = CallRecordLine(record_);
  platform_.systemLog.Record(FailureEnd(record_) || fileFailed ? SystemLog::Severity::kError : SystemLog::Severity::kInfo,
                             line);
  if (fileFailed && !standardErrorIsCallerLine_) {
    platform_.systemLog.WriteStandardError("quorlin: " + line);
  }
}

void Door::SendStartupFailureRecord(const std::vector<std::string>& lines, int exitStatus) {
  std::string failure;
  for (const std::string& line : lines) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    failure += (failure.empty() ? "" : " ") + line.substr(first);
  }
  record_.end = CallEnd::kStartupFailure;
  record_.minutes = 0;
  record_.failure = failure + " (exit status " + std::to_string(exitStatus) + ")";
  SendCallRecord();
}

std::string DirectoryNodeName() {
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::current_path(error);
  return "node " + (error ? std::string("in an unknown directory") : directory.string());
}

CallRecord RefusedStartRecord(const std::string& refusal, int exitStatus) {
  CallRecord record;
  record.node = DirectoryNodeName();
  record.end = CallEnd::kStartupFailure;
  record.failure = refusal + " (exit status " + std::to_string(exitStatus) + ")";
  return record;
}

std::string Door::NodeName() const {
  if (state.boardNode > 0) return "node " + std::to_string(state.boardNode);
  return DirectoryNodeName();
}

}  // namespace quorlin
