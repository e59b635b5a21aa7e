#pragma once
// Shared by every benchmark: the programs measured (the floor door, the door, and
// an earlier door to compare with), door directories, the caller's line of each
// kind, a started program, process figures from /proc, strace, and the table of
// figures with their rounds, ratios and verdicts.
#include <sys/resource.h>
#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "doubles/temp_dir.h"

namespace quorlin::bench {

// Monotonic time in nanoseconds.
int64_t NowNs();
void SleepMs(int milliseconds);

// NAN when there are none, or when any of them is NAN.
double Median(std::vector<double> values);
// The value below which the given share of the values lie (0.99 for p99).
double Percentile(std::vector<double> values, double share);
std::string Fixed(double value, int decimals);

// A program the bench starts as a board starts a door. The floor is the minimal
// door the bench builds: one read and one write per key.
struct Program {
  std::string label;  // "floor", "before", "now"
  std::string path;
  bool isFloor = false;
};

// The floor first, then the doors: "before" when QUORLIN_BENCH_BEFORE names an
// earlier build of the door, then "now".
struct Programs {
  Program floor;
  // The floor of a whole short call: the same keys, the same files written the same
  // way (bench/floor_call_door.c). Measured only where a figure is a whole call.
  Program floorCall;
  std::vector<Program> doors;
  std::vector<Program> All() const;
};
Programs ProgramsToMeasure();
// QUORLIN_BENCH_ROUNDS, 5 when unset, at least 3.
int Rounds();

// The label of the figures measured elsewhere (the table of an echo door
// built on a door kit, on another machine): fixed numbers, never run here.
inline const std::string kKitLabel = "kit (elsewhere)";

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

enum class LineKind { kStdioSocketpair, kStdioPipes, kSocketpairFd3, kTcpFd3, kPtyDevice };
const char* LineKindName(LineKind kind);

// A caller's line: the bench holds the caller's end, the program gets the other end
// as descriptors, or as a device path for a pty.
class CallerLine {
 public:
  explicit CallerLine(LineKind kind);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  LineKind Kind() const { return kind_; }
  int CallerReadFd() const { return callerRead_; }
  int CallerWriteFd() const { return callerWrite_; }
  int DoorReadFd() const { return doorRead_; }    // -1 for a pty
  int DoorWriteFd() const { return doorWrite_; }  // -1 for a pty
  const std::string& DevicePath() const { return devicePath_; }
  // The program's end is closed in the bench once a child holds it, so that the
  // caller's end sees the child's hangup.
  void CloseDoorEnd();
  // The caller hangs up.
  void HangUp();

 private:
  LineKind kind_;
  int callerRead_ = -1, callerWrite_ = -1;
  int doorRead_ = -1, doorWrite_ = -1;
  int slaveHold_ = -1;  // keeps the pty slave open so the master never reads a hangup
  std::string devicePath_;
};

// A program started as a board starts a door: no arguments, in the door directory,
// the caller's line as the line kind says, headless unless given a sysop terminal (a
// pty as controlling terminal, standard input and output, TERM=xterm). A wrapper
// (strace and its options) runs the program under it; settings (NAME=value) are added
// to its environment.
class DoorProcess {
 public:
  DoorProcess(const Program& program, const std::string& directory, CallerLine& line,
              bool sysopTerminal = false, const std::vector<std::string>& wrapper = {},
              const std::vector<std::string>& settings = {});
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Reads until the text has arrived after what was already found (true) or the
  // time is up (false). The sysop terminal is read meanwhile so it never blocks.
  bool ReadUntil(const std::string& text, int timeoutMs = 5000);
  void Send(const std::string& bytes);
  // Later reads look only at what arrives from now on.
  void SkipReceived() { searchFrom_ = received.size(); }
  // Presses a key once, a moment after the last output, and waits for the text it
  // brings. A key that brings nothing is lost: counted, never pressed again.
  bool Key(char key, const std::string& expected);
  // Types each key and waits for its echo.
  bool Type(const std::string& keys);
  int64_t LastKeyNs() const { return lastKeyNs_; }
  int LostKeys() const { return lostKeys_; }
  // Waits for the program to end, reading its output; the exit status, or -1 when it
  // had to be killed.
  int Finish(int timeoutMs = 10000);
  // Waits until the program sleeps in its wait for a key: in a poll, or in a read of
  // its line (the kernel names the system call a sleeping process is in). False when
  // it does not within the time given.
  bool WaitUntilWaiting(int timeoutMs = 5000) const;
  // Nanoseconds from sinceNs (NowNs) until the program has ended, or -1 when it is
  // still running after the time given.
  int64_t WaitForExitNs(int timeoutMs, int64_t sinceNs);
  void Kill();

  pid_t Pid() const { return pid_; }
  CallerLine& Line() { return line_; }
  int64_t StartNs() const { return startNs_; }  // taken just before fork
  const struct rusage& Usage() const { return usage_; }

  std::string received;

 private:
  void Drain(int timeoutMs);

  CallerLine& line_;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  int consoleFd_ = -1;
  bool reaped_ = false;
  bool lineOpen_ = true;
  size_t searchFrom_ = 0;
  int64_t startNs_ = 0;
  int64_t lastKeyNs_ = 0;
  int lostKeys_ = 0;
  struct rusage usage_ {};
};

// The prompt of the first message line: the door and the floor both show it once
// they wait for the caller's first key.
inline const std::string kFirstPrompt = " 1: ";
// The pause before each key a bench caller presses.
constexpr int kKeyGapMs = 2;

// What the kernel says about a running process.
int64_t ProcessCpuNs(pid_t pid);       // /proc/PID/schedstat: time on a CPU
int64_t VoluntarySwitches(pid_t pid);  // /proc/PID/status
int64_t PssKiB(pid_t pid);             // /proc/PID/smaps_rollup
double CpuMs(const struct rusage& usage);

// strace attached to a running process until Stop, which returns what it wrote.
class Strace {
 public:
  Strace(pid_t target, const std::vector<std::string>& options);
  ~Strace();
  Strace(const Strace&) = delete;
  Strace& operator=(const Strace&) = delete;
  bool Attached() const { return attached_; }
  std::string Stop();

 private:
  pid_t pid_ = -1;
  std::string outPath_;
  bool attached_ = false;
};
std::string StracePath();  // empty when strace is not installed
// A temporary file for strace to write (strace -o), removed at the end.
class TraceFile {
 public:
  TraceFile();
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  bool Made() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  std::string Read() const;

 private:
  std::string path_;
};
// The calls of a "strace -c" summary, by system call name, and their total.
std::map<std::string, long> StraceCounts(const std::string& summary, long& total);

// What a figure must reach: a value at most, a ratio to the floor at most, or both.
// Each round meets it or not; "met" when every round does, "within the noise" when
// only the median does.
struct Goal {
  double atMost = NAN;       // the value, in the figure's unit
  double ratioAtMost = NAN;  // the value over the floor's of the same round
  std::string text;          // how the table states it
  static Goal None() { return {NAN, NAN, "(none)"}; }
  static Goal AtMost(double limit, std::string text) { return {limit, NAN, std::move(text)}; }
  static Goal RatioAtMost(double ratio, std::string text) { return {NAN, ratio, std::move(text)}; }
  static Goal Both(double limit, double ratio, std::string text) { return {limit, ratio, std::move(text)}; }
  bool Set() const { return !std::isnan(atMost) || !std::isnan(ratioAtMost); }
};

// A figure measured elsewhere, shown beside the floor as a fixed reference: the
// value, its ratio to that machine's floor, or both (NAN where it was not given).
struct Reference {
  std::string label;
  double value = NAN;
  double ratio = NAN;
  std::string text;  // shown instead of the value when set ("never exits")
};

class Figure {
 public:
  Figure(std::string id, std::string title, std::string unit, int decimals, Goal goal);
  // NAN for a round in which the program failed to give a value.
  void Add(const std::string& label, double value);
  void Note(std::string note) { notes_.push_back(std::move(note)); }
  // The floor's value is fixed, not measured (0 for an idle wait, 1 write).
  void FixFloor(double value) { fixedFloor_ = value; }
  void AddReference(Reference reference) { references_.push_back(std::move(reference)); }
  const std::string& Id() const { return id_; }

  std::vector<std::vector<std::string>> Rows() const;
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  std::string Verdict(const std::vector<double>& values, const std::vector<double>& ratios) const;
  std::vector<double> Ratios(const std::string& label) const;
  bool HasFloor() const;

  std::string id_, title_, unit_;
  int decimals_;
  Goal goal_;
  double fixedFloor_ = NAN;
  std::vector<std::string> labels_;  // in the order first added
  std::map<std::string, std::vector<double>> values_;
  std::vector<Reference> references_;
  std::vector<std::string> notes_;
};

class Report {
 public:
  Figure& Add(Figure figure);
  void Note(std::string note) { notes_.push_back(std::move(note)); }
  void Print() const;

 private:
  std::deque<Figure> figures_;  // Add hands out references that must stay valid
  std::vector<std::string> notes_;
};

// The groups of figures, each adding its own.
void RunStartupBench(Report& report, const Programs& programs);
void RunMemoryBench(Report& report, const Programs& programs);
void RunIdleBench(Report& report, const Programs& programs);
void RunKeyBench(Report& report, const Programs& programs);
void RunHangupBench(Report& report, const Programs& programs);
void RunPasteBench(Report& report, const Programs& programs);
void RunListingBench(Report& report, const Programs& programs);
void RunRecordAppendBench(Report& report);
void RunLeavingBench(Report& report, const Programs& programs);

// Keys that never wrap a message line: runs of letters, each followed by as many
// backspaces. Their echo on the line.
std::string EchoKeys(int count);
std::string EchoOf(char key);

// A whole call that types a short line, saves it and declines the download; false
// when it did not run to its end with status 0.
bool SavedCall(DoorProcess& door, const std::string& text);

}  // namespace quorlin::bench
