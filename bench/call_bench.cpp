// Figures 2, 6 and 8: whole saved calls, one after the other: peak memory (headless
// and with a sysop terminal), CPU per call, and the time from "s" to " Done!".
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr int kHeadlessCalls = 3;
constexpr double kHeadlessGoalMiB = 2.5;
constexpr double kSysopGoalMiB = 4.0;
const std::string kMessage = "Hello from the bench";

struct CallResult {
  bool ok = false;
  double maxRssMiB = NAN;
  double cpuMs = NAN;
  double wallMs = NAN;
  double savedUs = NAN;
};

CallResult OneSavedCall(LineKind kind, bool sysopTerminal) {
  DoorFolder folder;
  CallerLine line(kind);
  DoorProcess door(folder.Path(), line, sysopTerminal);
  CallResult result;
  result.savedUs = SavedCall(door, kMessage);
  result.ok = result.savedUs >= 0 && folder.Read("Quorlin.Log").find(kMessage) != std::string::npos;
  if (!result.ok && getenv("BENCH_DEBUG")) fprintf(stderr, "saved=%f received=[%s]\nlog=[%s]\n", result.savedUs, door.received.c_str(), folder.Read("Quorlin.Log").c_str());
  result.wallMs = double(NowNs() - door.StartNs()) / 1e6;
  result.maxRssMiB = double(door.Usage().ru_maxrss) / 1024.0;
  result.cpuMs = CpuMs(door.Usage());
  return result;
}

// What any dynamically linked program costs, started the same way: /bin/true.
double TrueMaxRssMiB() {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/true", "true", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

SingleCall RunCallBench(Report& report) {
  std::vector<double> rss, cpu, wall, saved;
  int failed = 0;
  for (int call = 0; call < kHeadlessCalls; ++call) {
    const CallResult result = OneSavedCall(LineKind::kStdioSocketpair, false);
    if (!result.ok) {
      ++failed;
      continue;
    }
    rss.push_back(result.maxRssMiB);
    cpu.push_back(result.cpuMs);
    wall.push_back(result.wallMs);
    saved.push_back(result.savedUs);
  }
  if (failed > 0) report.Note(std::to_string(failed) + " headless saved call(s) went wrong and were left out");
  const double trueRss = TrueMaxRssMiB();
  const double peak = rss.empty() ? NAN : Percentile(rss, 1.0);
  report.Add({"2a. peak RSS, headless call (stdio)", Fixed(peak, 2) + " MiB",
              "< " + Fixed(kHeadlessGoalMiB, 1) + " MiB", "/bin/true: " + Fixed(trueRss, 2) + " MiB",
              VerdictBelow(peak, kHeadlessGoalMiB, "MiB", 2)});

  const CallResult sysop = OneSavedCall(LineKind::kSocketpairFd3, true);
  if (!sysop.ok) report.Note("the saved call with a sysop terminal went wrong");
  report.Add({"2b. peak RSS, sysop terminal (pty, TERM=xterm, line fd:3)",
              sysop.ok ? Fixed(sysop.maxRssMiB, 2) + " MiB" : "failed",
              "< " + Fixed(kSysopGoalMiB, 1) + " MiB", "/bin/true: " + Fixed(trueRss, 2) + " MiB",
              sysop.ok ? VerdictBelow(sysop.maxRssMiB, kSysopGoalMiB, "MiB", 2) : "not measured"});

  const double cpuMedian = Median(cpu);
  report.Add({"6a. CPU per saved call, headless (median of " + std::to_string(cpu.size()) + ")",
              Fixed(cpuMedian, 1) + " ms", "(none)", "", "reported"});
  report.Add({"6b. CPU per saved call, sysop terminal", sysop.ok ? Fixed(sysop.cpuMs, 1) + " ms" : "failed",
              "(none)", "", "reported"});
  report.Add({"8. \"s\" to \" Done!\" (median of " + std::to_string(saved.size()) + ")",
              Fixed(Median(saved) / 1000.0, 2) + " ms", "(none)", "", "reported"});
  return {Median(wall), cpuMedian};
}

}  // namespace quorlin::bench
