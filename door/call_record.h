#pragma once
// The record of a call that goes to the system log when the call ends: who, how the
// call ended, what became of the message and the download, and how long it took.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorlin {

enum class CallEnd {
  kFarewell,
  kQuitWithoutSaving,
  kSysopReturn,  // the sysop's F10
  kLostCarrier,
  kTimeLimit,
  kInactivity,
  kSignal,
  kConfigurationError,
  kStartupFailure,
  kInternalFailure,  // an exception the door did not expect; the program tells it on standard error
};

enum class DownloadOutcome {
  kNone,       // not offered, or declined
  kComplete,   // the sender sent the log and said so
  kFailed,     // the sender ended with a failure
  kNoLog,      // there was no log yet to send
  kCallerLeft, // the caller left while it ran, and the door ended the sender
};

enum class MessageFate {
  kNone,      // nothing typed, or the call ended before the message was saved or quit
  kSaved,     // in the bulletins (and the log)
  kLogged,    // the caller quit: the lines go to the log only
  kLost,      // typed and not saved (the call ended first, or the bulletins could not be written)
};

struct CallRecord {
  std::string node;    // "node 3", or the door directory when the board gives no number
  std::string caller;  // empty when not known yet
  CallEnd end = CallEnd::kFarewell;
  // What failed and the system's reason: for the two failure ends, and for a log that
  // could not be written while the call ended otherwise.
  std::string failure;
  std::string signal;  // kSignal: the signal that ended the call, "SIGTERM"
  MessageFate message = MessageFate::kNone;
  int messageLines = 0;
  // Bytes for the caller dropped at the end because the line took no more (the
  // caller had stopped reading): the end's own texts among them.
  size_t outputDropped = 0;
  DownloadOutcome download = DownloadOutcome::kNone;
  int senderStatus = -1;
  int minutes = 0;
  // Why the terminal on standard input shows nothing of the call (another node draws
  // there); "" when it shows the call, or there is none.
  std::string noLocalScreen;
  // A local call (COM0) whose command line named a line all the same: it is not used.
  bool lineOptionUnused = false;
};

// What a local call says of a line option it does not use, in its record and on
// standard error.
inline constexpr char kLineOptionUnused[] = "local call: the line option is not used";

// The call ended in a failure: the configuration error, start-up or internal.
bool IsFailureEnd(const CallRecord& record);

// One line, in a form a sysop can grep:
// "node 3: Carol Jones; farewell; message saved, 3 lines; download complete, sender exit status 0; 4 minutes",
// and "; no local screen: /dev/pts/6 is shown by another node" or "; local call: the line
// option is not used" where that is so.
std::string CallRecordLine(const CallRecord& record);

// "node" and the current directory, for a node whose board gives no number.
std::string DirectoryNodeName();
// The record of a start refused before the door opened (a command line it cannot follow).
// The node is the one the command line gave, when it got that far; 0 names the directory.
CallRecord RefusedStartRecord(const std::string& refusal, int exitStatus, int16_t node);

}  // namespace quorlin
