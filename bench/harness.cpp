#include "harness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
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

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepMs(int milliseconds) {
  timespec pause{milliseconds / 1000, long(milliseconds % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const double position = share * double(values.size() - 1);
  const size_t below = size_t(position);
  if (below + 1 >= values.size()) return values.back();
  const double fraction = position - double(below);
  return values[below] + (values[below + 1] - values[below]) * fraction;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

namespace {

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Makes the descriptor `to` refer to `from`, open across exec; async-signal-safe.
void MoveTo(int from, int to) {
  if (from == to) {
    fcntl(to, F_SETFD, 0);
  } else {
    dup2(from, to);
  }
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed");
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

std::string DoorFolder::Read(const std::string& name) const {
  std::ifstream in(scratch_ / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* LineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::kStdioSocketpair: return "socketpair (stdio)";
    case LineKind::kSocketpairFd3: return "socketpair (fd:3)";
    case LineKind::kTcpFd3: return "loopback TCP (fd:3)";
    case LineKind::kPtyDevice: return "pty (/dev/pts/N)";
  }
  return "?";
}

CallerLine::CallerLine(LineKind kind) : kind_(kind) {
  if (kind == LineKind::kStdioSocketpair || kind == LineKind::kSocketpairFd3) {
    int pair[2];
    Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "socketpair");
    callerFd_ = pair[0];
    doorFd_ = pair[1];
  } else if (kind == LineKind::kTcpFd3) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    Check(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "listen on loopback");
    callerFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(connect(callerFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "connect");
    doorFd_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    Check(doorFd_ >= 0, "accept");
    close(listener);
    const int on = 1;
    setsockopt(callerFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  } else {
    callerFd_ = open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(callerFd_ >= 0 && grantpt(callerFd_) == 0 && unlockpt(callerFd_) == 0, "pty");
    devicePath_ = ptsname(callerFd_);
    slaveHold_ = open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(slaveHold_ >= 0, "open pty slave");
  }
}

CallerLine::~CallerLine() {
  CloseDoorEnd();
  if (slaveHold_ >= 0) close(slaveHold_);
  if (callerFd_ >= 0) close(callerFd_);
}

void CallerLine::CloseDoorEnd() {
  if (doorFd_ >= 0) close(doorFd_);
  doorFd_ = -1;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text = *entry;
    if (text.starts_with("FOSSIL_COM1=") || text.starts_with("TERM=")) continue;
    environment.emplace_back(text);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

DoorProcess::DoorProcess(const std::string& directory, CallerLine& line, bool sysopTerminal)
    : line_(line) {
  std::vector<std::string> settings;
  if (line.Kind() == LineKind::kPtyDevice) {
    settings.push_back("FOSSIL_COM1=" + line.DevicePath());
  } else if (line.Kind() != LineKind::kStdioSocketpair) {
    settings.push_back("FOSSIL_COM1=fd:3");
  }
  if (sysopTerminal) settings.push_back("TERM=xterm");
  // Everything the child needs is made before fork: the child of a threaded bench
  // may only call async-signal-safe functions.
  const std::vector<std::string> environment = ChildEnvironment(settings);
  std::vector<char*> envp;
  for (const std::string& setting : environment) envp.push_back(const_cast<char*>(setting.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>("quorlin"), nullptr};
  const int doorFd = line.DoorFd();
  const bool onStdio = line.Kind() == LineKind::kStdioSocketpair;

  startNs_ = NowNs();
  if (sysopTerminal) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&consoleFd_, nullptr, nullptr, &size);
  } else {
    pid_ = fork();
  }
  Check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    if (chdir(directory.c_str()) != 0) _exit(120);
    if (!sysopTerminal) {
      const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
      MoveTo(onStdio ? doorFd : devNull, 0);
      MoveTo(onStdio ? doorFd : devNull, 1);
      MoveTo(devNull, 2);
    }
    if (!onStdio && doorFd >= 0) MoveTo(doorFd, 3);
    execve(QUORLIN_EXE, argv, envp.data());
    _exit(127);
  }
  if (consoleFd_ >= 0) fcntl(consoleFd_, F_SETFD, FD_CLOEXEC);
  line_.CloseDoorEnd();
}

DoorProcess::~DoorProcess() {
  Kill();
  if (consoleFd_ >= 0) close(consoleFd_);
}

void DoorProcess::Kill() {
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  wait4(pid_, &status, 0, &usage_);
  reaped_ = true;
}

void DoorProcess::Drain(int timeoutMs) {
  pollfd watch[2] = {{lineOpen_ ? line_.CallerFd() : -1, POLLIN, 0}, {consoleFd_, POLLIN, 0}};
  if (poll(watch, 2, timeoutMs) <= 0) return;
  char block[4096];
  if (watch[0].revents != 0) {
    const ssize_t count = read(line_.CallerFd(), block, sizeof block);
    if (count > 0) {
      received.append(block, size_t(count));
    } else {
      lineOpen_ = false;  // the door hung up
    }
  }
  if (consoleFd_ >= 0 && watch[1].revents != 0) {
    // The sysop's screen is only read so that the door never blocks writing to it.
    const ssize_t count = read(consoleFd_, block, sizeof block);
    if (count > 0) {
      consoleBytes_ += size_t(count);
    } else {
      close(consoleFd_);
      consoleFd_ = -1;
    }
  }
}

bool DoorProcess::ReadUntil(const std::string& text, int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1000000;
  while (received.find(text, searchFrom_) == std::string::npos) {
    const int64_t left = (deadline - NowNs()) / 1000000;
    if (left <= 0) return false;
    if (!lineOpen_) return false;
    Drain(int(left));
  }
  searchFrom_ = received.find(text, searchFrom_) + text.size();
  return true;
}

void DoorProcess::Send(const std::string& bytes) {
  [[maybe_unused]] ssize_t ignored = write(line_.CallerFd(), bytes.data(), bytes.size());
}

bool DoorProcess::Key(char key, const std::string& expected) {
  constexpr int kPresses = 5;
  constexpr int kAnswerMs = 1000;
  for (int press = 0; press < kPresses; ++press) {
    if (press > 0) ++repeatedKeys_;
    SleepMs(kKeyGapMs);
    lastKeyNs_ = NowNs();
    Send(std::string(1, key));
    if (ReadUntil(expected, kAnswerMs)) return true;
    if (!lineOpen_) return false;
  }
  return false;
}

bool DoorProcess::Type(const std::string& keys) {
  for (const char key : keys) {
    if (!Key(key, std::string(1, key))) return false;
  }
  return true;
}

int DoorProcess::Finish(int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1000000;
  while (NowNs() < deadline) {
    int status = 0;
    if (wait4(pid_, &status, WNOHANG, &usage_) == pid_) {
      reaped_ = true;
      Drain(0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    Drain(10);
  }
  Kill();
  return -1;
}

namespace {

std::string ReadProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int64_t ProcessCpuNs(pid_t pid) {
  long long runNs = -1;
  std::sscanf(ReadProcFile(pid, "schedstat").c_str(), "%lld", &runNs);
  return runNs;
}

int64_t ProcessCpuTicks(pid_t pid) {
  const std::string stat = ReadProcFile(pid, "stat");
  // Fields after the command name, which is in parentheses and may hold blanks.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoll(field);
    if (number == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

namespace {

int64_t StatusField(pid_t pid, const std::string& name) {
  const std::string status = ReadProcFile(pid, "status");
  const std::string key = "\n" + name + ":";
  const size_t at = status.find(key);
  if (at == std::string::npos) return -1;
  return std::stoll(status.substr(at + key.size()));
}

}  // namespace

int64_t VoluntarySwitches(pid_t pid) { return StatusField(pid, "voluntary_ctxt_switches"); }

int64_t PeakRssKiB(pid_t pid) { return StatusField(pid, "VmHWM"); }

double CpuMs(const struct rusage& usage) {
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

std::string VerdictBelow(double measured, double goal, const std::string& unit, int decimals) {
  if (std::isnan(measured)) return "not measured";
  if (measured < goal) return "met";
  return "missed by " + Fixed(measured - goal, decimals) + " " + unit;
}

namespace {

// Columns count characters, not the bytes of their UTF-8 ("µs", "≤").
size_t DisplayWidth(const std::string& text) {
  return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

void Report::Print() const {
  const std::vector<std::string> heading = {"figure", "measured", "goal", "baseline", "verdict"};
  std::vector<size_t> widths;
  for (const std::string& title : heading) widths.push_back(DisplayWidth(title));
  auto cells = [](const Row& row) {
    return std::vector<std::string>{row.figure, row.measured, row.goal, row.baseline, row.verdict};
  };
  std::vector<Row> rows = rows_;
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::atoi(a.figure.c_str()) < std::atoi(b.figure.c_str());
  });
  for (const Row& row : rows) {
    const std::vector<std::string> texts = cells(row);
    for (size_t column = 0; column < texts.size(); ++column) {
      widths[column] = std::max(widths[column], DisplayWidth(texts[column]));
    }
  }
  auto printLine = [&](const std::vector<std::string>& texts) {
    std::string line;
    for (size_t column = 0; column < texts.size(); ++column) {
      if (column > 0) line += " | ";
      line += texts[column] + std::string(widths[column] - DisplayWidth(texts[column]), ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    std::printf("%s\n", line.c_str());
  };
  printLine(heading);
  std::vector<std::string> rule;
  for (size_t width : widths) rule.push_back(std::string(width, '-'));
  printLine(rule);
  for (const Row& row : rows) printLine(cells(row));
  for (const std::string& note : notes_) std::printf("note: %s\n", note.c_str());
  std::fflush(stdout);
}

SavedCallTimes SavedCall(DoorProcess& door, const std::string& text) {
  SavedCallTimes times;
  if (!door.ReadUntil(" 1: ") || !door.Type(text) || !door.Key('\r', " 2: ") ||
      !door.Key('\r', "<Q>uit: ")) {
    return times;
  }
  const int repeatedBefore = door.RepeatedKeys();
  if (!door.Key('s', " Done!")) return times;
  // A repeated "s" would time the repeat, not the save.
  if (door.RepeatedKeys() == repeatedBefore) times.savedUs = double(NowNs() - door.LastKeyNs()) / 1000.0;
  if (!door.ReadUntil("(Y/n): ") || !door.Key('n', "Thanks for leaving")) return times;
  const int64_t peakKiB = PeakRssKiB(door.Pid());
  if (peakKiB > 0) times.farewellPeakMiB = double(peakKiB) / 1024.0;
  times.ok = door.Finish() == 0;
  return times;
}

}  // namespace quorlin::bench
