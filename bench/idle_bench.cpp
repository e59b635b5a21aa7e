// Figure 4: what a door waiting for a key costs over 10 idle seconds, against a
// loop that polls a descriptor without pause for the same 10 seconds.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr int kIdleMs = 10000;
constexpr double kGoalCpuMs = 1.0;

struct BusyPoll {
  double cpuMs = 0;
  long voluntarySwitches = 0;
};

// Polls an idle socket with a zero timeout until told to stop; its own CPU time.
BusyPoll BusyPollUntil(const std::atomic<bool>& stop) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  struct rusage before {}, after {};
  getrusage(RUSAGE_THREAD, &before);
  timespec start{}, end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  while (!stop.load(std::memory_order_relaxed)) {
    pollfd watch{pair[0], POLLIN, 0};
    poll(&watch, 1, 0);
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  getrusage(RUSAGE_THREAD, &after);
  close(pair[0]);
  close(pair[1]);
  return {double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6,
          after.ru_nvcsw - before.ru_nvcsw};
}

}  // namespace

void RunIdleBench(Report& report) {
  DoorFolder folder;
  CallerLine line(LineKind::kStdioSocketpair);
  DoorProcess door(folder.Path(), line);
  if (!door.ReadUntil(" 1: ")) {
    report.Add({"4. idle key wait", "failed: no \" 1: \"", "", "", "not measured"});
    return;
  }
  SleepMs(200);  // the door settles into its wait
  const int64_t cpuNs = ProcessCpuNs(door.Pid());
  const int64_t ticks = ProcessCpuTicks(door.Pid());
  const int64_t switches = VoluntarySwitches(door.Pid());

  std::atomic<bool> stop{false};
  BusyPoll busy;
  std::thread baseline([&] { busy = BusyPollUntil(stop); });
  SleepMs(kIdleMs);
  const double idleCpuMs = double(ProcessCpuNs(door.Pid()) - cpuNs) / 1e6;
  const int64_t idleTicks = ProcessCpuTicks(door.Pid()) - ticks;
  const int64_t wakeUps = VoluntarySwitches(door.Pid()) - switches;
  stop = true;
  baseline.join();

  const double ticksMs = double(idleTicks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
  report.Add({"4a. idle key wait: CPU over 10 s",
              Fixed(idleCpuMs, 3) + " ms (" + Fixed(idleCpuMs / kIdleMs * 100.0, 4) + " %; stat " + Fixed(ticksMs, 0) +
                  " ms)",
              "< " + Fixed(kGoalCpuMs, 0) + " ms / 10 s",
              "busy poll(…, 0): " + Fixed(busy.cpuMs, 0) + " ms (" + Fixed(busy.cpuMs / kIdleMs * 100.0, 1) +
                  " %)",
              VerdictBelow(idleCpuMs, kGoalCpuMs, "ms", 3)});
  report.Add({"4b. idle key wait: wake-ups over 10 s", std::to_string(wakeUps) + " voluntary switches",
              "0 (the 60-s timer only)", "busy poll: " + std::to_string(busy.voluntarySwitches),
              wakeUps == 0 ? "met" : "missed by " + std::to_string(wakeUps) + " wake-ups"});
}

}  // namespace quorlin::bench
