#include "door/call_recorder.h"

#include <algorithm>

#include "fossil/fossil.h"

namespace quorlin {

void CallRecorder::NoteMessage(MessageFate fate, int lines) {
  record_.message = fate;
  record_.messageLines = lines;
}

void CallRecorder::NoteDownload(DownloadOutcome outcome, int senderStatus) {
  record_.download = outcome;
  record_.senderStatus = senderStatus;
}

void CallRecorder::NoteConfigurationError(const std::string& failure) { record_.failure = failure; }

void CallRecorder::NoteLineOptionUnused(const std::vector<int>& lineDescriptors) {
  record_.lineOptionUnused = true;
  if (!systemLog_.StandardErrorIsAmong(lineDescriptors)) {
    systemLog_.WriteStandardError(std::string("quorlin: ") + kLineOptionUnused);
  }
}

void CallRecorder::BeginRecord(CallEnd end) {
  record_.end = end;
  if (end == CallEnd::kSignal && signals_.EndingSignal() != 0) record_.signal = SignalName(signals_.EndingSignal());
  // Before the door opened there is no start minute.
  record_.minutes = minutes_.CallStarted() ? std::max(0, minutes_.MinuteOfDay() - state_.startMinute) : 0;
  // Asked while the line is still open: standard error may be that very line.
  std::vector<int> callerDescriptors;
  if (!state_.localMode && fossil_.ActiveLine()) {
    callerDescriptors.push_back(fossil_.ActiveLine()->WaitDescriptor());
    if (lines_.IsStdio(state_.fossilPort)) callerDescriptors.insert(callerDescriptors.end(), {0, 1});
  }
  standardErrorIsCallerLine_ = systemLog_.StandardErrorIsAmong(callerDescriptors);
}

void CallRecorder::SendRecord() {
  recordSent_ = true;
  record_.node = NodeName();
  record_.caller = state_.userFullName == " " ? "" : state_.userFullName;
  const bool startupFailure = record_.end == CallEnd::kStartupFailure;
  const bool fileFailed = !startupFailure && !record_.failure.empty();
  const std::string line = CallRecordLine(record_);
  const bool logged = systemLog_.Record(
      IsFailureEnd(record_) || fileFailed ? SystemLog::Severity::kError : SystemLog::Severity::kInfo, line);
  // Start-up failures report on standard error themselves. A file that failed is told
  // there too, and so is a record that no log took, where standard error keeps lines
  // (a board's or a service's log, not a terminal): no record is lost without a word.
  const bool unlogged = !logged && !systemLog_.StandardErrorIsTerminal();
  if (!startupFailure && !standardErrorIsCallerLine_ && (fileFailed || unlogged)) {
    systemLog_.WriteStandardError("quorlin: " + line);
  }
}

void CallRecorder::SendStartupFailureRecord(const std::string& reason, int exitStatus) {
  const size_t first = reason.find_first_not_of(' ');
  record_.end = CallEnd::kStartupFailure;
  record_.minutes = 0;
  record_.failure = (first == std::string::npos ? "" : reason.substr(first)) + " (exit status " +
                    std::to_string(exitStatus) + ")";
  SendRecord();
}

std::string CallRecorder::NodeName() const {
  if (state_.boardNode > 0) return "node " + std::to_string(state_.boardNode);
  return DirectoryNodeName();
}

}  // namespace quorlin
