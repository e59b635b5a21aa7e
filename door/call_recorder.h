#pragma once
// The call recorder: what the door notes of the call while it runs (the message, the
// download, a file that failed) and the line it sends to the system log at the end.
#include <string>
#include <vector>

#include "door/call_record.h"
#include "door/door_state.h"
#include "door/minute_clock.h"
#include "platform/logging/system_log.h"
#include "platform/time/signals.h"

namespace quorlin {

class Fossil;
class LineFactory;

class CallRecorder {
 public:
  CallRecorder(const DoorState& state, MinuteClock& minutes, Fossil& fossil, LineFactory& lines,
               SystemLog& systemLog, Signals& signals)
      : state_(state), minutes_(minutes), fossil_(fossil), lines_(lines), systemLog_(systemLog), signals_(signals) {}

  void NoteMessage(MessageFate fate, int lines);
  void NoteDownload(DownloadOutcome outcome, int senderStatus);
  // The file and the system's reason; the record then also goes to standard error.
  void NoteConfigurationError(const std::string& failure);
  void NoteOutputDropped(size_t bytes) { record_.outputDropped += bytes; }
  // A failure nothing foresaw ended the closing: the call ended in it, whatever began the close.
  void NoteClosingFailed() { record_.end = CallEnd::kInternalFailure; }
  // Why a terminal on standard input shows nothing of this node; "" when it does.
  void NoteNoLocalScreen(const std::string& reason) { record_.noLocalScreen = reason; }
  // A local call whose command line named a line, of these descriptors: said on the
  // record and on standard error, unless standard error is that line (a listener's
  // caller, who hears nothing of a local call).
  void NoteLineOptionUnused(const std::vector<int>& lineDescriptors);

  // How the call ended and how long it took, noted while the line is still open.
  void BeginRecord(CallEnd end);
  void SendRecord();
  bool RecordSent() const { return recordSent_; }
  // A start-up failure: its one line of reason (the path tried and what was found) is
  // the record's failure.
  void SendStartupFailureRecord(const std::string& reason, int exitStatus);

 private:
  std::string NodeName() const;

  const DoorState& state_;
  MinuteClock& minutes_;
  Fossil& fossil_;
  LineFactory& lines_;
  SystemLog& systemLog_;
  Signals& signals_;
  CallRecord record_;
  bool recordSent_ = false;
  bool standardErrorIsCallerLine_ = false;
};

}  // namespace quorlin
