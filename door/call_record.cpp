// The call record's line for the system log.
#include "door/call_record.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/charset/utf8.h"

namespace quorlin {

bool IsFailureEnd(const CallRecord& record) {
  return record.end == CallEnd::kConfigurationError || record.end == CallEnd::kStartupFailure ||
         record.end == CallEnd::kInternalFailure;
}

namespace {

std::string HowItEnded(const CallRecord& record) {
  switch (record.end) {
    case CallEnd::kFarewell: return "farewell";
    case CallEnd::kQuitWithoutSaving: return "quit without saving";
    case CallEnd::kSysopReturn: return "F10";
    case CallEnd::kLostCarrier: return "lost carrier";
    case CallEnd::kTimeLimit: return "time limit";
    case CallEnd::kInactivity: return "inactivity";
    case CallEnd::kSignal: return record.signal.empty() ? "signal" : "signal " + record.signal;
    case CallEnd::kConfigurationError: return "configuration error: " + record.failure;
    case CallEnd::kStartupFailure: return "start-up failure: " + record.failure;
    case CallEnd::kInternalFailure: return "internal failure";
  }
  return "unknown end";
}

// A log that could not be written while the call was closing is told after the end,
// and so is output the caller never took.
std::string EndText(const CallRecord& record) {
  const std::string dropped =
      record.outputDropped == 0 ? ""
                                : ", the line took no more output (" + std::to_string(record.outputDropped) +
                                      (record.outputDropped == 1 ? " byte" : " bytes") + " dropped)";
  if (IsFailureEnd(record) || record.failure.empty()) return HowItEnded(record) + dropped;
  return HowItEnded(record) + dropped + ", then configuration error: " + record.failure;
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
    case DownloadOutcome::kCallerLeft: return "download failed, caller left" + status;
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
  // The system log reads UTF-8; the caller's name is CP437, as the drop file gave it.
  const std::string caller = record.caller.empty() ? "caller unknown" : Cp437ToUtf8(record.caller);
  return Printable(record.node + ": " + caller + "; " +
                   EndText(record) + "; " + MessageText(record) + "; " + DownloadText(record) + "; " +
                   Count(record.minutes, "minute") +
                   (record.noLocalScreen.empty() ? "" : "; no local screen: " + record.noLocalScreen) +
                   (record.lineOptionUnused ? "; " + std::string(kLineOptionUnused) : ""));
}

std::string DirectoryNodeName() {
  // Asked at the call's end: getcwd itself, as long as the path is, with no path object.
  char* directory = getcwd(nullptr, 0);
  const std::string name = "node " + (directory != nullptr ? std::string(directory) : "in an unknown directory");
  std::free(directory);
  return name;
}

CallRecord RefusedStartRecord(const std::string& refusal, int exitStatus, int16_t node) {
  CallRecord record;
  record.node = node > 0 ? "node " + std::to_string(node) : DirectoryNodeName();
  record.end = CallEnd::kStartupFailure;
  record.failure = refusal + " (exit status " + std::to_string(exitStatus) + ")";
  return record;
}

}  // namespace quorlin
