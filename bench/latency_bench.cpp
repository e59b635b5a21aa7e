// Figure 5: key-to-echo latency of the door on three kinds of line, each against a
// process that does nothing but a blocking read and write of each key.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr int kKeys = 300;
constexpr int kLettersPerRun = 60;  // then as many backspaces, so the line never wraps
constexpr int kGapMs = 1;           // the door reads one key per wait: let it wait again
constexpr int kEchoTimeoutMs = 500;
constexpr double kGoalRatio = 1.2;

std::string Keys() {
  std::string keys;
  while (int(keys.size()) < kKeys) {
    for (int i = 0; i < kLettersPerRun && int(keys.size()) < kKeys; ++i) keys += char('a' + i % 26);
    for (int i = 0; i < kLettersPerRun && int(keys.size()) < kKeys; ++i) keys += '\b';
  }
  return keys;
}

std::string EchoOf(char key) { return key == '\b' ? "\b \b" : std::string(1, key); }

struct Echoes {
  std::vector<double> us;
  int lost = 0;  // keys pressed again because no echo came
  bool ok = true;
};

// Presses one key and times its whole echo; a key that brings nothing within the
// timeout is pressed again (the door drops keys that come before it waits).
void MeasureEcho(int callerFd, char key, Echoes& echoes) {
  const std::string expected = EchoOf(key);
  for (int press = 0; press < 3; ++press) {
    const int64_t sent = NowNs();
    [[maybe_unused]] ssize_t ignored = write(callerFd, &key, 1);
    std::string got;
    const int64_t deadline = sent + int64_t(kEchoTimeoutMs) * 1000000;
    while (got.size() < expected.size()) {
      const int64_t leftMs = (deadline - NowNs()) / 1000000;
      pollfd watch{callerFd, POLLIN, 0};
      if (leftMs <= 0 || poll(&watch, 1, int(leftMs)) <= 0) break;
      char block[8];
      const ssize_t count = read(callerFd, block, expected.size() - got.size());
      if (count <= 0) break;
      got.append(block, size_t(count));
    }
    const int64_t arrived = NowNs();
    if (got == expected) {
      echoes.us.push_back(double(arrived - sent) / 1000.0);
      return;
    }
    if (!got.empty()) break;
    ++echoes.lost;
  }
  echoes.ok = false;
}

// A child that echoes each key with one blocking read and one write, as the door's
// echo looks on the line ("\b \b" for a backspace).
[[noreturn]] void EchoForever(CallerLine& line) {
  int fd = line.DoorFd();
  if (line.Kind() == LineKind::kPtyDevice) {
    fd = open(line.DevicePath().c_str(), O_RDWR | O_NOCTTY);
    termios modes{};
    tcgetattr(fd, &modes);
    cfmakeraw(&modes);
    tcsetattr(fd, TCSANOW, &modes);
  } else if (line.Kind() == LineKind::kTcpFd3) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  [[maybe_unused]] ssize_t ignored = write(fd, "!", 1);  // ready
  char key;
  while (read(fd, &key, 1) == 1) {
    const std::string echo = EchoOf(key);
    ignored = write(fd, echo.data(), echo.size());
  }
  _exit(0);
}

// The echo process on a line of the given kind, ready to echo.
class EchoProcess {
 public:
  explicit EchoProcess(CallerLine& line) {
    pid_ = fork();
    if (pid_ == 0) EchoForever(line);
    line.CloseDoorEnd();
    char ready = 0;
    pollfd watch{line.CallerFd(), POLLIN, 0};
    ready_ = poll(&watch, 1, 5000) > 0 && read(line.CallerFd(), &ready, 1) == 1 && ready == '!';
  }
  ~EchoProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  EchoProcess(const EchoProcess&) = delete;
  EchoProcess& operator=(const EchoProcess&) = delete;
  bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The door and the echo process run side by side and get the keys in turn, so that
// both see the same state of the machine.
void MeasureLine(const DoorFolder& folder, LineKind kind, const std::string& keys, Echoes& door,
                 Echoes& echo) {
  CallerLine doorLine(kind), echoLine(kind);
  DoorProcess doorProcess(folder.Path(), doorLine);
  EchoProcess echoProcess(echoLine);
  door.ok = doorProcess.ReadUntil(" 1: ");
  echo.ok = echoProcess.Ready();
  for (const char key : keys) {
    if (!door.ok || !echo.ok) return;
    SleepMs(kGapMs);
    MeasureEcho(doorLine.CallerFd(), key, door);
    SleepMs(kGapMs);
    MeasureEcho(echoLine.CallerFd(), key, echo);
  }
}

void AddRows(Report& report, const char* label, LineKind kind, const Echoes& door, const Echoes& echo) {
  const std::string name = LineKindName(kind);
  if (!door.ok || !echo.ok) {
    report.Note(std::string("5") + label + " " + name + ": " + (door.ok ? "baseline" : "door") +
                " echoes went wrong or stopped");
  }
  if (door.lost > 0) {
    report.Note(std::string("5") + label + " " + name + ": " + std::to_string(door.lost) +
                " key(s) got no echo (taken as typed ahead) and were sent again");
  }
  struct Figure {
    const char* what;
    double share;
  };
  for (const Figure figure : {Figure{"median", 0.5}, Figure{"p99", 0.99}}) {
    const double measured = Percentile(door.us, figure.share);
    const double baseline = Percentile(echo.us, figure.share);
    report.Add({std::string("5") + label + ". key to echo " + figure.what + ", " + name,
                Fixed(measured, 1) + " µs (" + Fixed(measured / baseline, 2) + "x)",
                "≤ " + Fixed(kGoalRatio, 1) + "x baseline", "echo process: " + Fixed(baseline, 1) + " µs",
                VerdictBelow(measured, kGoalRatio * baseline, "µs", 1)});
  }
}

}  // namespace

void RunLatencyBench(Report& report) {
  DoorFolder folder;
  const std::string keys = Keys();
  struct Line {
    const char* label;
    LineKind kind;
  };
  for (const Line line : {Line{"a", LineKind::kStdioSocketpair}, Line{"b", LineKind::kTcpFd3},
                          Line{"c", LineKind::kPtyDevice}}) {
    Echoes door, echo;
    MeasureLine(folder, line.kind, keys, door, echo);
    AddRows(report, line.label, line.kind, door, echo);
  }
}

}  // namespace quorlin::bench
