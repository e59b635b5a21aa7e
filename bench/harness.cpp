/*
 * Starts a program on one end of a caller's line, plays the caller on the other end and measures
 * the program by the clock, wait4 and /proc. CallerLine makes both ends; DoorProcess forks the
 * program onto the door's end and then closes that end in the bench. Output passes through Drain
 * into received, and ReadUntil moves searchFrom_ past each text it finds, so prompts have to be
 * awaited in the order they arrive. The child is reaped once, by Finish, WaitForExitNs or Kill,
 * and only then does usage_ hold its CPU time.
 */
#include "harness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quorlin::bench {
namespace {

constexpr int kPoliteEndMs = 2000;

}  // namespace

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepMs(int milliseconds) {
  // The nanosecond part has to stay below one second, hence the split: 1500 ms becomes 1 s and
  // 500000000 ns.
  timespec pause{milliseconds / 1000, long(milliseconds % 1000) * 1000000};
  // A signal cuts the sleep short and leaves the remaining time in pause, so the next turn sleeps
  // only the rest.
  while (nanosleep(&pause, &pause) != 0) {
  }
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

double Percentile(std::vector<double> values, double share) {
  // A value that failed fails the whole: NAN has no place in an order.
  if (values.empty() || std::any_of(values.begin(), values.end(), [](double value) { return std::isnan(value); })) {
    return NAN;
  }
  std::sort(values.begin(), values.end());
  // Interpolates between the two nearest values: for 10, 20, 30, 40 and a share of 0.5 the
  // position is 1.5, halfway between 20 and 30, which gives 25.
  const double position = share * double(values.size() - 1);
  const size_t below = size_t(position);
  // A share of 1.0, or a single value, lands on the last element, which has no neighbour above to
  // interpolate with.
  if (below + 1 >= values.size()) return values.back();
  const double fraction = position - double(below);
  return values[below] + (values[below + 1] - values[below]) * fraction;
}

std::string Fixed(double value, int decimals) {
  if (std::isnan(value)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::vector<Program> Programs::All() const {
  std::vector<Program> all{floor};
  all.insert(all.end(), doors.begin(), doors.end());
  return all;
}

Programs ProgramsToMeasure() {
  Programs programs;
  programs.floor = {"floor", QUORLIN_FLOOR_EXE, true};
  programs.floorCall = {"floor", QUORLIN_FLOOR_CALL_EXE, true};
  // An empty variable counts as unset, so no "before" program is added for it.
  if (const char* before = std::getenv("QUORLIN_BENCH_BEFORE"); before != nullptr && *before != 0) {
    programs.doors.push_back({"before", before, false});
  }
  programs.doors.push_back({"now", QUORLIN_EXE, false});
  return programs;
}

int Rounds() {
  const char* setting = std::getenv("QUORLIN_BENCH_ROUNDS");
  const int rounds = setting != nullptr && *setting != 0 ? std::atoi(setting) : 5;
  // Text that is not a number reads as 0 and is raised to 3 here, not to the default of 5.
  return std::max(rounds, 3);
}

namespace {

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  // Tested after the write, so a file that could not be opened is reported here as well.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Makes the descriptor `to` refer to `from`, open across exec; async-signal-safe.
void MoveTo(int from, int to) {
  // The line's descriptors are made close-on-exec. dup2 gives a copy without that flag, but does
  // nothing when both numbers are the same, so then the flag has to be cleared by hand.
  if (from == to) {
    fcntl(to, F_SETFD, 0);
  } else {
    dup2(from, to);
  }
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

// The -1 marks the descriptor as closed, so a second call cannot close an unrelated file that has
// since been given the same number.
void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

DoorFolder::DoorFolder(const std::string& graphics) {
  WriteFile(scratch_ / "Quorlin.Ctl",
            CrLfLines({".\\", "Bench Board", "ANSI.BUL", "PLAIN.BUL", "11", "See you next time!",
                       "15", "1", "", ""}));
  WriteFile(scratch_ / "DORINFO1.DEF",
            CrLfLines({"TEST BBS", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "CAROL", "JONES",
                       "SPRINGFIELD, IL", graphics, "50", "60"}));
}

// A missing file reads as an empty string, the same as an empty file.
std::string DoorFolder::Read(const std::string& name) const {
  std::ifstream in(scratch_ / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* LineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::kStdioSocketpair: return "socketpair (stdio)";
    case LineKind::kStdioPipes: return "pipe pair (stdio)";
    case LineKind::kSocketpairFd3: return "socketpair (fd:3)";
    case LineKind::kTcpFd3: return "loopback TCP (fd:3)";
    case LineKind::kPtyDevice: return "pty (/dev/pts/N)";
  }
  return "?";
}

// Every descriptor is close-on-exec because other threads may be starting programs at the same
// time: a copy of an end inherited by an unrelated program would keep this line from ever reading
// as hung up.
CallerLine::CallerLine(LineKind kind) : kind_(kind) {
  if (kind == LineKind::kStdioSocketpair || kind == LineKind::kSocketpairFd3) {
    int pair[2];
    Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "socketpair");
    // One socket carries both directions, so the read and write descriptors are the same number;
    // the closing methods compare them for this reason.
    callerRead_ = callerWrite_ = pair[0];
    doorRead_ = doorWrite_ = pair[1];
  } else if (kind == LineKind::kStdioPipes) {
    int toDoor[2], fromDoor[2];
    Check(pipe2(toDoor, O_CLOEXEC) == 0 && pipe2(fromDoor, O_CLOEXEC) == 0, "pipe");
    callerWrite_ = toDoor[1];
    doorRead_ = toDoor[0];
    doorWrite_ = fromDoor[1];
    callerRead_ = fromDoor[0];
  } else if (kind == LineKind::kTcpFd3) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back for the
    // connect below. Benches running side by side do not collide.
    Check(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "listen on loopback");
    callerRead_ = callerWrite_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The connection completes in the listener's queue before it is accepted, which lets one
    // thread make both ends.
    Check(connect(callerRead_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "connect");
    doorRead_ = doorWrite_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    Check(doorRead_ >= 0, "accept");
    close(listener);
    const int on = 1;
    // Without this a key could be held back until the one before it is acknowledged, and the delay
    // would be counted against the program.
    setsockopt(callerRead_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  } else {
    callerRead_ = callerWrite_ = open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after it has been granted and unlocked.
    Check(callerRead_ >= 0 && grantpt(callerRead_) == 0 && unlockpt(callerRead_) == 0, "pty");
    devicePath_ = ptsname(callerRead_);
    // With the slave held here, a program's exit does not show on the master, so on a pty
    // ReadUntil notices a dead program only by running out of time.
    slaveHold_ = open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(slaveHold_ >= 0, "open pty slave");
  }
}

CallerLine::~CallerLine() {
  CloseDoorEnd();
  CloseIfOpen(slaveHold_);
  HangUp();
}

void CallerLine::CloseDoorEnd() {
  if (doorWrite_ != doorRead_) CloseIfOpen(doorWrite_);
  CloseIfOpen(doorRead_);
  // Drops the second copy of a shared number. If both were 7 and this one stayed, a later call
  // would see 7 differ from -1 and close whatever had become descriptor 7 by then.
  doorWrite_ = -1;
}

void CallerLine::HangUp() {
  if (callerWrite_ != callerRead_) CloseIfOpen(callerWrite_);
  CloseIfOpen(callerRead_);
  callerWrite_ = -1;
}

namespace {

// The environment a child gets: the bench's own without FOSSIL_COM1, TERM and what
// the settings given (NAME=value) set, plus those settings.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings) {
  const auto setHere = [&settings](std::string_view entry) {
    // The name keeps its "=", so that a setting for "TERM=" does not also remove "TERMINAL=".
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(settings.begin(), settings.end(), [name](const std::string& s) { return s.starts_with(name); });
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text = *entry;
    // FOSSIL_COM1 has to go even when nothing replaces it: the stdio kinds set none, and an
    // inherited value would send the floor door to another line.
    if (text.starts_with("FOSSIL_COM1=") || text.starts_with("TERM=") || setHere(text)) continue;
    environment.emplace_back(text);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

// The pointers lead into the strings' own buffers, so the vector passed in must stay alive and
// unchanged until exec. The null pointer at the end is what execve stops at.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

DoorProcess::DoorProcess(const Program& program, const std::string& directory, CallerLine& line,
                         bool sysopTerminal, const std::vector<std::string>& wrapper,
                         const std::vector<std::string>& extraSettings)
    : line_(line) {
  std::vector<std::string> settings = extraSettings;
  if (line.Kind() == LineKind::kPtyDevice) {
    settings.push_back("FOSSIL_COM1=" + line.DevicePath());
  } else if (line.Kind() == LineKind::kSocketpairFd3 || line.Kind() == LineKind::kTcpFd3) {
    settings.push_back("FOSSIL_COM1=fd:3");
  }
  if (sysopTerminal) settings.push_back("TERM=xterm");
  // Everything the child needs is made before fork: the child of a threaded bench
  // may only call async-signal-safe functions.
  std::vector<std::string> environment = ChildEnvironment(settings);
  std::vector<char*> envp = Pointers(environment);
  std::vector<std::string> arguments = wrapper;
  arguments.push_back(program.path);
  // Without a wrapper the only argument is the path, which gives way to a fixed program name; with
  // one the path stays last, after the wrapper's options.
  if (wrapper.empty()) arguments.front() = "quorlin";
  const std::string executable = wrapper.empty() ? program.path : wrapper.front();
  std::vector<char*> argv = Pointers(arguments);
  const int readFd = line.DoorReadFd(), writeFd = line.DoorWriteFd();
  const bool onStdio = line.Kind() == LineKind::kStdioSocketpair || line.Kind() == LineKind::kStdioPipes;

  startNs_ = NowNs();
  if (sysopTerminal) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    // The child gets the new terminal as its standard input, output and error, which is why it
    // skips the redirections below.
    pid_ = forkpty(&consoleFd_, nullptr, nullptr, &size);
  } else {
    pid_ = fork();
  }
  Check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    // Finish returns these exit codes like any other: 120 means the directory could not be
    // entered, 127 that the program could not be executed.
    if (chdir(directory.c_str()) != 0) _exit(120);
    if (!sysopTerminal) {
      const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
      MoveTo(onStdio ? readFd : devNull, 0);
      MoveTo(onStdio ? writeFd : devNull, 1);
      MoveTo(devNull, 2);
    }
    // Done last because /dev/null may itself have been opened as descriptor 3; by now 0 to 2 have
    // their own copies of it. A pty line has no descriptor to pass and is skipped.
    if (!onStdio && readFd >= 0) MoveTo(readFd, 3);
    execve(executable.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // A pidfd becomes readable when the process ends, so WaitForExitNs can wait for that in poll
  // with a time limit.
  pidFd_ = int(syscall(SYS_pidfd_open, pid_, 0));
  // forkpty does not set this flag on the master, and a program started later would otherwise
  // inherit this terminal.
  if (consoleFd_ >= 0) fcntl(consoleFd_, F_SETFD, FD_CLOEXEC);
  line_.CloseDoorEnd();
}

// Works through the reference line_, so the CallerLine has to outlive the process: declare the
// line first.
DoorProcess::~DoorProcess() {
  // Hung up first, as a caller leaves, so that a door ends as it should and leaves
  // nothing (a node socket) for the next door to clear away; killed only if it hangs.
  if (pid_ > 0 && !reaped_) {
    line_.HangUp();
    WaitForExitNs(kPoliteEndMs, NowNs());
  }
  Kill();
  CloseIfOpen(consoleFd_);
  CloseIfOpen(pidFd_);
}

void DoorProcess::Kill() {
  // After reaping, the number may belong to another process, which the signal would then hit.
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  wait4(pid_, &status, 0, &usage_);
  reaped_ = true;
}

// Does at most one read from each source, so callers loop until they have what they need.
void DoorProcess::Drain(int timeoutMs) {
  // poll skips negative descriptors, so a closed line or an absent console needs no case of its
  // own; with both gone the call is a plain sleep.
  pollfd watch[2] = {{lineOpen_ ? line_.CallerReadFd() : -1, POLLIN, 0}, {consoleFd_, POLLIN, 0}};
  if (poll(watch, 2, timeoutMs) <= 0) return;
  char block[65536];
  if (watch[0].revents != 0) {
    const ssize_t count = read(line_.CallerReadFd(), block, sizeof block);
    if (count > 0) {
      received.append(block, size_t(count));
    } else {
      lineOpen_ = false;  // the program hung up
    }
  }
  if (consoleFd_ >= 0 && watch[1].revents != 0) {
    // The sysop's screen is only read so that the door never blocks writing to it.
    if (read(consoleFd_, block, sizeof block) <= 0) CloseIfOpen(consoleFd_);
  }
}

bool DoorProcess::ReadUntil(const std::string& text, int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1000000;
  // The search starts again at searchFrom_ after each read, so a prompt split in two, such as " 1"
  // and then ": ", is still found.
  while (received.find(text, searchFrom_) == std::string::npos) {
    const int64_t left = (deadline - NowNs()) / 1000000;
    if (left <= 0 || !lineOpen_) return false;
    Drain(int(left));
  }
  // Moves just past the match: the same prompt cannot be found twice, and output that came with it
  // is kept for the next search.
  searchFrom_ = received.find(text, searchFrom_) + text.size();
  return true;
}

void DoorProcess::Send(const std::string& bytes) {
  // The result is dropped: a key that did not get through shows as an answer that never comes in
  // ReadUntil.
  [[maybe_unused]] ssize_t ignored = write(line_.CallerWriteFd(), bytes.data(), bytes.size());
}

bool DoorProcess::Key(char key, const std::string& expected) {
  constexpr int kAnswerMs = 1000;
  SleepMs(kKeyGapMs);
  // Taken after the pause and before the write, so times measured from it leave out the pause but
  // include the sending.
  lastKeyNs_ = NowNs();
  Send(std::string(1, key));
  // An answer that comes later than kAnswerMs also counts as a lost key.
  if (ReadUntil(expected, kAnswerMs)) return true;
  ++lostKeys_;
  return false;
}

bool DoorProcess::Type(const std::string& keys) {
  for (const char key : keys) {
    if (!Key(key, EchoOf(key))) return false;
  }
  return true;
}

// Expects a process not yet reaped; for one already reaped wait4 never returns the pid, and the
// whole time passes before -1 comes back.
int DoorProcess::Finish(int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1000000;
  while (NowNs() < deadline) {
    int status = 0;
    if (wait4(pid_, &status, WNOHANG, &usage_) == pid_) {
      reaped_ = true;
      // Collects output the program wrote just before it ended, which is still waiting in the
      // line.
      Drain(0);
      // Death by a signal is given as the shell does it: SIGKILL, number 9, becomes 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Serves as the pause between checks and also empties the line, so that a program with much to
    // write does not block and never reach its end.
    Drain(10);
  }
  Kill();
  return -1;
}

bool DoorProcess::WaitUntilWaiting(int timeoutMs) const {
  const std::string process = "/proc/" + std::to_string(pid_);
  const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1000000;
  while (NowNs() < deadline) {
    // Opened anew each turn, because /proc produces the state at the time of reading.
    std::ifstream wchan(process + "/wchan"), call(process + "/syscall");
    std::string where;
    long number = -1;
    std::getline(wchan, where);
    if (where.find("poll") != std::string::npos) return true;
    // A running process shows "0" in wchan and the word "running" in place of a call number. The
    // extraction is tested before the number because a failed one stores 0, which is the number of
    // read on x86-64.
    if (where != "0" && !where.empty() && (call >> number) && number == SYS_read) return true;
    SleepMs(1);
  }
  return false;
}

// Reads no output, unlike Finish, so a program blocked on a full line stays blocked here. After -1
// the process is not reaped, and the destructor can still end it.
int64_t DoorProcess::WaitForExitNs(int timeoutMs, int64_t sinceNs) {
  pollfd watch{pidFd_, POLLIN, 0};
  if (pidFd_ < 0 || poll(&watch, 1, timeoutMs) <= 0) return -1;
  // Taken before wait4, so that the time for reaping is not counted.
  const int64_t ended = NowNs() - sinceNs;
  int status = 0;
  wait4(pid_, &status, 0, &usage_);
  reaped_ = true;
  return ended;
}

namespace {

std::string ReadProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int64_t Field(const std::string& text, const std::string& name) {
  // The newline ties the name to the start of a line; otherwise "voluntary_ctxt_switches" would
  // match inside "nonvoluntary_ctxt_switches".
  const std::string key = "\n" + name + ":";
  const size_t at = ("\n" + text).find(key);
  if (at == std::string::npos) return -1;
  // The position found is one too high for text, which lacks the added newline. For "Pss: 12 kB"
  // it is 0 and the key has 5 characters, so reading starts at 4, after the colon, and stoll stops
  // at the unit with 12.
  return std::stoll(text.substr(at + key.size() - 1));
}

}  // namespace

int64_t ProcessCpuNs(pid_t pid) {
  // Stays -1 when the file is empty or could not be read, as for a process already gone.
  long long runNs = -1;
  std::sscanf(ReadProcFile(pid, "schedstat").c_str(), "%lld", &runNs);
  return runNs;
}

int64_t VoluntarySwitches(pid_t pid) { return Field(ReadProcFile(pid, "status"), "voluntary_ctxt_switches"); }

int64_t PssKiB(pid_t pid) { return Field(ReadProcFile(pid, "smaps_rollup"), "Pss"); }

double CpuMs(const struct rusage& usage) {
  // Adds user and system time: 12000 µs and 3500 µs give 15.5 ms.
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

std::string StracePath() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

TraceFile::TraceFile() {
  char name[] = "/tmp/quorlin-bench-trace-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return;
  // Only the name is needed, since strace opens the file itself; mkstemp has created it, so nobody
  // else gets the same name.
  close(fd);
  path_ = name;
}

TraceFile::~TraceFile() {
  if (Made()) unlink(path_.c_str());
}

std::string TraceFile::Read() const {
  std::ifstream in(path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The early returns leave attached_ false, so Attached has to be asked before the counts are used.
Strace::Strace(pid_t target, const std::vector<std::string>& options) {
  const std::string strace = StracePath();
  if (strace.empty()) return;
  char name[] = "/tmp/quorlin-bench-strace-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return;
  close(fd);
  outPath_ = name;
  std::vector<std::string> arguments = {"strace", "-o", outPath_, "-p", std::to_string(target)};
  arguments.insert(arguments.end(), options.begin(), options.end());
  std::vector<char*> argv = Pointers(arguments);
  pid_ = fork();
  if (pid_ == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    // Keeps strace's own messages out of the bench's output.
    dup2(devNull, 2);
    execv(strace.c_str(), argv.data());
    _exit(127);
  }
  // Attached once the kernel names strace as the tracer.
  const std::string tracer = "\nTracerPid:\t" + std::to_string(pid_) + "\n";
  // Gives up after 2000 checks about 1 ms apart, for instance when the kernel does not permit
  // tracing.
  for (int wait = 0; wait < 2000 && !attached_; ++wait) {
    attached_ = ReadProcFile(target, "status").find(tracer) != std::string::npos;
    if (!attached_) SleepMs(1);
  }
  SleepMs(20);  // strace has set its options once the target runs on
}

Strace::~Strace() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!outPath_.empty()) unlink(outPath_.c_str());
}

std::string Strace::Stop() {
  if (pid_ <= 0) return "";
  // SIGINT lets strace detach and write its summary, which SIGKILL would lose; the wait that
  // follows makes sure the file is complete before it is read.
  kill(pid_, SIGINT);
  waitpid(pid_, nullptr, 0);
  // Tells the destructor that nothing is left to kill, and makes a second Stop return an empty
  // string.
  pid_ = -1;
  std::ifstream in(outPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, long> StraceCounts(const std::string& summary, long& total) {
  // "% time  seconds  usecs/call  calls  [errors]  syscall", then a total line.
  std::map<std::string, long> counts;
  // Remains -1 when no total line is found, which sets that apart from a total of zero.
  total = -1;
  std::istringstream lines(summary);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    // Drops the heading and the dashed rules, whose first word is not a number.
    if (fields.size() < 5 || fields[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    const long calls = std::atol(fields[3].c_str());
    if (fields.back() == "total") {
      total = calls;
    } else {
      // The errors column is blank for calls without errors, so a row has five or six words; the
      // name is taken from the end because its index varies.
      counts[fields.back()] = calls;
    }
  }
  return counts;
}

std::string EchoKeys(int count) {
  constexpr int kLettersPerRun = 60;
  std::string keys;
  // Both runs stop at the count, even halfway: 150 keys are 60 letters, 60 backspaces and 30
  // letters.
  while (int(keys.size()) < count) {
    for (int i = 0; i < kLettersPerRun && int(keys.size()) < count; ++i) keys += char('a' + i % 26);
    for (int i = 0; i < kLettersPerRun && int(keys.size()) < count; ++i) keys += '\b';
  }
  return keys;
}

std::string EchoOf(char key) { return key == '\b' ? "\b \b" : std::string(1, key); }

bool SavedCall(DoorProcess& door, const std::string& text) {
  // Stops at the first step that fails. The download question follows " Done!" without a key, so
  // it is only read, and Finish comes last because it reaps the process and fills in its usage.
  return door.ReadUntil(kFirstPrompt) && door.Type(text) && door.Key('\r', " 2: ") &&
         door.Key('\r', "<Q>uit: ") && door.Key('s', " Done!") && door.ReadUntil("(Y/n): ") &&
         door.Key('n', "Thanks for leaving") && door.Finish() == 0;
}

}  // namespace quorlin::bench
