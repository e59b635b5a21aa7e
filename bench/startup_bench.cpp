// Figure 1: from fork/exec of the door to the first byte on the caller's line.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr int kRuns = 20;
constexpr double kGoalMs = 5.0;

// Milliseconds from just before fork until the first byte is readable, or NAN.
double FirstByteMs(int callerFd, int64_t startNs) {
  pollfd watch{callerFd, POLLIN, 0};
  if (poll(&watch, 1, 5000) <= 0) return NAN;
  return double(NowNs() - startNs) / 1e6;
}

double DoorFirstByteMs(const DoorFolder& folder) {
  CallerLine line(LineKind::kStdioSocketpair);
  DoorProcess door(folder.Path(), line);
  return FirstByteMs(line.CallerFd(), door.StartNs());
}

// The floor that fork, exec and the dynamic loader set: /bin/echo writing one line.
double EchoFirstByteMs() {
  CallerLine line(LineKind::kStdioSocketpair);
  const int64_t start = NowNs();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(line.DoorFd(), 1);
    execl("/bin/echo", "echo", "x", static_cast<char*>(nullptr));
    _exit(127);
  }
  line.CloseDoorEnd();
  const double ms = FirstByteMs(line.CallerFd(), start);
  waitpid(pid, nullptr, 0);
  return ms;
}

}  // namespace

void RunStartupBench(Report& report) {
  DoorFolder folder;
  std::vector<double> door, echo;
  for (int run = 0; run < kRuns; ++run) {
    door.push_back(DoorFirstByteMs(folder));
    echo.push_back(EchoFirstByteMs());
  }
  const double median = Median(door);
  report.Add({"1. start-up to first byte, median of " + std::to_string(kRuns),
              Fixed(median, 2) + " ms (min " + Fixed(Percentile(door, 0), 2) + ")",
              "< " + Fixed(kGoalMs, 0) + " ms", "/bin/echo: " + Fixed(Median(echo), 2) + " ms",
              VerdictBelow(median, kGoalMs, "ms", 2)});
}

}  // namespace quorlin::bench
