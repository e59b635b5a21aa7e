#pragma once
// Shared by every benchmark: door directories, the real door executable on each kind
// of caller's line, process figures from /proc, simple statistics and the report table.
#include <sys/resource.h>
#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "doubles/temp_dir.h"

namespace quorlin::bench {

// Monotonic time in nanoseconds.
int64_t NowNs();
void SleepMs(int milliseconds);

double Median(std::vector<double> values);
// The value below which the given share of the values lie (0.99 for p99).
double Percentile(std::vector<double> values, double share);
std::string Fixed(double value, int decimals);

// A door directory (control file and drop file) in a fresh temporary directory,
// removed with everything in it at the end.
class DoorFolder {
 public:
  explicit DoorFolder(const std::string& graphics = "0");
  DoorFolder(const DoorFolder&) = delete;
  DoorFolder& operator=(const DoorFolder&) = delete;
  const std::string& Path() const { return scratch_.path; }
  std::string Read(const std::string& name) const;

 private:
  testing::TempDir scratch_{"quorlin-bench-"};
};

enum class LineKind { kStdioSocketpair, kSocketpairFd3, kTcpFd3, kPtyDevice };
const char* LineKindName(LineKind kind);

// A caller's line: the bench holds the caller's end, the door (or an echo process)
// gets the other end as a descriptor, or as a device path for a pty.
class CallerLine {
 public:
  explicit CallerLine(LineKind kind);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  LineKind Kind() const { return kind_; }
  int CallerFd() const { return callerFd_; }
  int DoorFd() const { return doorFd_; }  // -1 for a pty
  const std::string& DevicePath() const { return devicePath_; }
  // The door's end is closed in the bench once a child holds it, so that the
  // caller's end sees the child's hangup.
  void CloseDoorEnd();

 private:
  LineKind kind_;
  int callerFd_ = -1;
  int doorFd_ = -1;
  int slaveHold_ = -1;  // keeps the pty slave open so the master never reads a hangup
  std::string devicePath_;
};

// The real door executable started as a board starts it: no arguments, in the door
// directory, the caller's line as the line kind says, headless unless given a sysop
// terminal (a pty as controlling terminal, standard input and output, TERM=xterm).
class DoorProcess {
 public:
  DoorProcess(const std::string& directory, CallerLine& line, bool sysopTerminal = false);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Reads until the text has arrived after what was already found (true) or the
  // time is up (false). The sysop terminal is read meanwhile so it never blocks.
  bool ReadUntil(const std::string& text, int timeoutMs = 5000);
  void Send(const std::string& bytes);
  // Presses a key as a person would, a moment after the last output, and waits for
  // the text it brings. The door takes keys that come before it waits again as typed
  // ahead and drops them, so a key that brings nothing is pressed again.
  bool Key(char key, const std::string& expected);
  // Types each key and waits for its echo.
  bool Type(const std::string& keys);
  int64_t LastKeyNs() const { return lastKeyNs_; }
  int RepeatedKeys() const { return repeatedKeys_; }
  size_t ConsoleBytes() const { return consoleBytes_; }  // shown on the sysop terminal
  // Waits for the door to end, reading its output; the exit status, or -1 when it
  // had to be killed.
  int Finish(int timeoutMs = 10000);
  void Kill();

  pid_t Pid() const { return pid_; }
  int CallerFd() const { return line_.CallerFd(); }
  int64_t StartNs() const { return startNs_; }  // taken just before fork
  const struct rusage& Usage() const { return usage_; }

  std::string received;

 private:
  void Drain(int timeoutMs);

  CallerLine& line_;
  pid_t pid_ = -1;
  int consoleFd_ = -1;
  bool reaped_ = false;
  bool lineOpen_ = true;
  size_t searchFrom_ = 0;
  int64_t startNs_ = 0;
  int64_t lastKeyNs_ = 0;
  int repeatedKeys_ = 0;
  size_t consoleBytes_ = 0;
  struct rusage usage_ {};
};

// The pause before each key a bench caller presses.
constexpr int kKeyGapMs = 2;

// The environment a door child gets: the bench's own without FOSSIL_COM1 and TERM,
// plus the settings given (NAME=value).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings);

// What the kernel says about a running process.
int64_t ProcessCpuNs(pid_t pid);      // /proc/PID/schedstat: time on a CPU
int64_t ProcessCpuTicks(pid_t pid);   // /proc/PID/stat: utime + stime in clock ticks
int64_t VoluntarySwitches(pid_t pid); // /proc/PID/status
int64_t PeakRssKiB(pid_t pid);        // /proc/PID/status VmHWM: since exec only
double CpuMs(const struct rusage& usage);

// One row of the report.
struct Row {
  std::string figure, measured, goal, baseline, verdict;
};
// "met" when measured stays below the goal, otherwise "missed by" the excess.
std::string VerdictBelow(double measured, double goal, const std::string& unit, int decimals);

// Rows print in the order of the number their figure starts with.
class Report {
 public:
  void Add(Row row) { rows_.push_back(std::move(row)); }
  void Note(std::string note) { notes_.push_back(std::move(note)); }
  void Print() const;

 private:
  std::vector<Row> rows_;
  std::vector<std::string> notes_;
};

// What a single saved call cost, as the baseline of the concurrent calls.
struct SingleCall {
  double wallMs = NAN;
  double cpuMs = NAN;
};

// The groups of figures, each adding its rows.
void RunStartupBench(Report& report);                                  // 1
SingleCall RunCallBench(Report& report);                               // 2, 6, 8
void RunNewLinesBench(Report& report);                                 // 3
void RunIdleBench(Report& report);                                     // 4
void RunLatencyBench(Report& report);                                  // 5
void RunRecordAppendBench(Report& report);                             // 7
void RunConcurrentCallsBench(Report& report, const SingleCall& single); // 9

// A whole call that types a short line, saves it and declines the download.
struct SavedCallTimes {
  bool ok = false;       // the call ran to its end and the door exited with 0
  double savedUs = NAN;  // from "s" to " Done!"; NAN when "s" had to be pressed again
  double farewellPeakMiB = NAN;  // VmHWM once the farewell has begun, to check ru_maxrss by
};
SavedCallTimes SavedCall(DoorProcess& door, const std::string& text);

}  // namespace quorlin::bench
