#pragma once
// Test doubles for every platform service, driven by one script of what the caller
// and the sysop do, on a test clock that only moves when the door waits.
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "doubles/temp_dir.h"
#include "platform/line/line.h"

namespace quorlin::testing {

// A caller's lone ENTER in the call's first second is taken for the board's own and
// dropped: a test whose caller starts with one sends it this long after the start.
inline constexpr int64_t kAfterTheBoardsKeysMs = KeyReader::kBoardKeysMs;

struct ScriptedEvent {
  enum Side { kCaller, kSysop, kHangup, kAction } side;
  std::string bytes;
  int64_t delayMs = 0;  // after the door starts waiting for it
  std::function<void()> action;
};

// What has reached the door's side so far, and what is still to come.
struct Script {
  std::deque<ScriptedEvent> pending;
  std::string callerReceived;
  std::deque<std::string> sysopKeys;
  bool hungUp = false;
  // The caller has stopped taking the door's output (a shut window, a stopped pty):
  // the line takes nothing and never has room.
  bool callerStopsReading = false;
  int64_t headReadyAt = -1;

  Script& Caller(std::string bytes, int64_t delayMs = 0);
  // Each character typed as its own key, one after the other.
  Script& CallerTypes(const std::string& text);
  Script& Sysop(std::string key, int64_t delayMs = 0);
  Script& Hangup(int64_t delayMs = 0);
  Script& Then(std::function<void()> action, int64_t delayMs = 0);
  void Release();
};

class FakeClock : public Clock {
 public:
  static constexpr int kLineDescriptor = 1000;
  static constexpr int kKeyboardDescriptor = 1001;

  explicit FakeClock(Script& script) : script_(script) {}
  LocalDateTime Now() override;
  int64_t MonotonicMs() override { return monotonicMs_; }
  uint32_t WaitForInput(std::span<const int> descriptors, int hangupDescriptor, int writableDescriptor,
                        int64_t timeoutMs) override;

  void SetTime(int year, int month, int day, int hour, int minute, int second);
  void Advance(int64_t milliseconds);
  int64_t waits = 0;

 private:
  Script& script_;
  int64_t monotonicMs_ = 1000000;
  int64_t wallMs_ = 0;  // since 1970-01-01 00:00 local
};

struct FakeLineState {
  std::string sent;
  bool openFails = false;
  std::string openFailure = "No such device";
  bool opened = false;
  bool closed = false;
  bool dcd = true;
  int drains = 0;
  int reads = 0;  // looks at the line for what has arrived
  std::vector<std::string> written;  // the bytes of each write, in order
};

class FakeLine : public Line {
 public:
  FakeLine(Script& script, FakeLineState& state) : script_(script), state_(state) {}
  bool Open(std::string& reason) override;
  void Close() override { state_.closed = true; }
  bool ReadAvailable(std::string& received) override;
  bool Write(std::string_view bytes) override;
  bool WriteAvailable(std::string_view bytes, size_t& taken) override;
  bool OutputWaiting() const override { return false; }
  int WriteWaitDescriptor() const override { return FakeClock::kLineDescriptor; }
  void Drain() override { ++state_.drains; }
  bool CarrierPresent() override { return state_.dcd && !script_.hungUp; }
  int WaitDescriptor() const override { return FakeClock::kLineDescriptor; }
  ChildHandover HandToChild() override { return ChildHandover(-1, -1); }

 private:
  Script& script_;
  FakeLineState& state_;
};

// The settings are read as the real factory reads them (for messages); the line is fake.
class FakeLineFactory : public EnvironmentLineFactory {
 public:
  FakeLineFactory(Script& script, FakeLineState& state) : script_(script), state_(state) {}
  std::unique_ptr<Line> MakeLine(const LineAddress& address) override;
  // Stdio when `stdio` is set, else descriptor 3; records the port asked for.
  std::optional<LineAddress> PortAddress(int port, std::string& reason) override;
  bool stdio = false;
  int madePort = -1;
  std::optional<LineAddress> madeAddress;

 private:
  Script& script_;
  FakeLineState& state_;
};

class FakeConsole : public SysopConsole {
 public:
  explicit FakeConsole(Script& script) : script_(script) {}
  bool Present() const override { return present; }
  void Show(const LocalScreen&) override { ++shows; }
  void Release() override { ++releases; }
  void Reclaim(const LocalScreen&) override { ++reclaims; }
  void Finish(const LocalScreen&) override { finished = true; }
  void Describe(const NodeSummary& summary) override { described = summary; }
  std::optional<std::string> ReadKey() override;
  int WaitDescriptor() const override { return present ? FakeClock::kKeyboardDescriptor : -1; }

  bool present = true;
  int shows = 0, releases = 0, reclaims = 0;
  bool finished = false;
  std::optional<NodeSummary> described;  // the last summary given

 private:
  Script& script_;
};

class FakeConsoles : public Platform::ConsoleChooser {
 public:
  explicit FakeConsoles(FakeConsole& console) : console_(console) {}
  SysopConsole& Choose(Platform::CallerOnStdio callerOnStdio) override;
  void Report(const std::vector<std::string>& lines) override { report = lines; }
  std::string NoLocalScreenReason() const override { return noLocalScreenReason; }
  std::vector<std::string> report;
  std::string noLocalScreenReason;
  Platform::CallerOnStdio chosenFor = Platform::CallerOnStdio::kNo;
  int chosen = 0;

 private:
  FakeConsole& console_;
};

// The system log and standard error as the door used them.
class FakeSystemLog : public SystemLog {
 public:
  struct Entry {
    Severity severity;
    std::string line;
  };
  bool Record(Severity severity, const std::string& line) override {
    entries.push_back({severity, line});
    return logPresent;
  }
  bool StandardErrorIsAmong(std::span<const int>) override { return standardErrorIsCallerLine; }
  bool StandardErrorIsTerminal() override { return standardErrorIsTerminal; }
  void WriteStandardError(const std::string& line) override { standardError += line + "\n"; }
  std::vector<Entry> entries;  // every line offered to the log, taken or not
  bool logPresent = true;      // false: no log takes the lines (as with no /dev/log)
  bool standardErrorIsCallerLine = false;
  bool standardErrorIsTerminal = false;
  std::string standardError;
};

class FakePrograms : public Programs {
 public:
  ProgramOutcome RunShell(Line* callerLine) override;
  ProgramOutcome RunOnLine(const std::string& commandLine, Line* line, bool sysopTerminalPresent,
                           const TimeIsUp& timeIsUp = {}) override;
  std::vector<std::string> commands;
  int shells = 0;
  Line* lineGiven = nullptr;  // the caller's line the last program was given
  bool sysopTerminalGiven = false;
  ProgramOutcome shellOutcome{true, 0, ""};
  ProgramOutcome senderOutcome{true, 0, ""};
  std::function<void()> whileRunning;
  // The sender never ends by itself: whileRunning is called until the door's time
  // test says the time is up, and the sender is then ended as the door ends it.
  bool senderNeverEnds = false;
};

// Signals raised by the test, as the handlers would have flagged them.
struct FakeSignals : Signals {
  bool HangupArrived() override { return hangup; }
  bool TerminateArrived() override { return terminate; }
  int EndingSignal() override { return terminate ? terminateSignal : hangup ? SIGHUP : 0; }
  bool hangup = false;
  bool terminate = false;
  int terminateSignal = SIGTERM;  // the one a terminate stands for
};

// A door directory in a fresh temporary directory, made the current directory.
class DoorDirectory {
 public:
  DoorDirectory();
  ~DoorDirectory();
  std::string Path() const { return scratch_.path; }
  void Write(const std::string& name, const std::string& contents) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // A control file whose drop-file directory is this one.
  static std::vector<std::string> DefaultControlLines();
  void WriteControlFile(const std::vector<std::string>& lines) const;
  void WriteDropFile(const std::vector<std::string>& lines, const std::string& lineEnd = "\r\n") const;
  static std::vector<std::string> DropFileLines(const std::string& port, const std::string& graphics,
                                                const std::string& minutes);
  // The files of most calls: the default control file and a DORINFO1.DEF of 60
  // minutes on the port (COM0 local, COM1 a caller's line), graphics "1" for ANSI.
  void WriteCallFiles(const std::string& port, const std::string& graphics) const;

 private:
  TempDir scratch_;
  std::string previousDirectory_;
};

// Every platform service as its test double, driven by one script, the clock set
// to noon on 22 December 2026.
struct FakeServices {
  FakeServices();
  Script script;
  FakeClock clock{script};
  FakeLineState lineState;
  FakeLineFactory lines{script, lineState};
  FakePrograms programs;
  FakeConsole console{script};
  FakeConsoles consoles{console};
  FakeSystemLog systemLog;
  FakeSignals signals;
  Platform platform{clock, lines, programs, consoles, systemLog, signals};
};

// One whole call of the application over the test doubles, in a door directory of its own.
class ScriptedCall : public FakeServices {
 public:
  ScriptedCall();
  DoorDirectory directory;
  // What the command line would have said (none by default).
  StartupOptions startupOptions;

  // Runs the application to its end; returns the exit status.
  int RunApp();
  // Runs a door-level body between OpenDoor/InitDoor and a CloseDoor.
  int RunDoor(const std::function<void(Door&)>& body);
  std::unique_ptr<Door> door;
  // What the caller has been sent, the door's held output included.
  std::string CallerBytes() const;
  std::string ScreenRow(int row) const;
};

// The whole text of the screen, each row with its trailing blanks removed.
std::string ScreenText(const LocalScreen& screen);

}  // namespace quorlin::testing
