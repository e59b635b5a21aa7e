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
  double maxRssMiB = NAN;        // wait4's ru_maxrss
  double farewellPeakMiB = NAN;  // VmHWM during the farewell
  double cpuMs = NAN;
  double wallMs = NAN;
  double savedUs = NAN;
  int repeatedKeys = 0;
};

CallResult OneSavedCall(LineKind kind, bool sysopTerminal) {
  DoorFolder folder;
  CallerLine line(kind);
  DoorProcess door(folder.Path(), line, sysopTerminal);
  const SavedCallTimes times = SavedCall(door, kMessage);
  CallResult result;
  result.ok = times.ok && folder.Read("Quorlin.Log").find(kMessage + "\r\n") != std::string::npos;
  result.maxRssMiB = double(door.Usage().ru_maxrss) / 1024.0;
  result.farewellPeakMiB = times.farewellPeakMiB;
  result.cpuMs = CpuMs(door.Usage());
  result.wallMs = double(NowNs() - door.StartNs()) / 1e6;
  result.savedUs = times.savedUs;
  result.repeatedKeys = door.RepeatedKeys();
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

Row PeakRssRow(const std::string& figure, const CallResult& call, double goalMiB, double trueMiB) {
  if (!call.ok) return {figure, "failed", "< " + Fixed(goalMiB, 1) + " MiB", "", "not measured"};
  return {figure, Fixed(call.maxRssMiB, 2) + " MiB (VmHWM " + Fixed(call.farewellPeakMiB, 2) + ")",
          "< " + Fixed(goalMiB, 1) + " MiB", "/bin/true: " + Fixed(trueMiB, 2) + " MiB",
          VerdictBelow(call.maxRssMiB, goalMiB, "MiB", 2)};
}

}  // namespace

SingleCall RunCallBench(Report& report) {
  std::vector<CallResult> headless;
  std::vector<double> cpu, wall, saved;
  int failed = 0, repeated = 0;
  for (int call = 0; call < kHeadlessCalls; ++call) {
    const CallResult result = OneSavedCall(LineKind::kStdioSocketpair, false);
    repeated += result.repeatedKeys;
    if (!result.ok) {
      ++failed;
      continue;
    }
    headless.push_back(result);
    cpu.push_back(result.cpuMs);
    wall.push_back(result.wallMs);
    if (!std::isnan(result.savedUs)) saved.push_back(result.savedUs);
  }
  const CallResult sysop = OneSavedCall(LineKind::kSocketpairFd3, true);
  if (failed > 0) report.Note(std::to_string(failed) + " headless saved call(s) went wrong and were left out");
  if (!sysop.ok) report.Note("the saved call with a sysop terminal went wrong");
  repeated += sysop.repeatedKeys;
  if (repeated > 0) report.Note(std::to_string(repeated) + " key(s) of the saved calls were pressed again");

  // The largest of the headless calls.
  CallResult peak;
  for (const CallResult& result : headless) {
    if (!peak.ok || result.maxRssMiB > peak.maxRssMiB) peak = result;
  }
  const double trueMiB = TrueMaxRssMiB();
  report.Add(PeakRssRow("2a. peak RSS, headless call (stdio)", peak, kHeadlessGoalMiB, trueMiB));
  report.Add(PeakRssRow("2b. peak RSS, sysop terminal (pty, TERM=xterm, line fd:3)", sysop, kSysopGoalMiB,
                        trueMiB));

  const double cpuMedian = Median(cpu);
  report.Add({"6a. CPU per saved call, headless (median of " + std::to_string(cpu.size()) + ")",
              Fixed(cpuMedian, 1) + " ms", "(none)", "", "reported"});
  report.Add({"6b. CPU per saved call, sysop terminal", sysop.ok ? Fixed(sysop.cpuMs, 1) + " ms" : "failed",
              "(none)", "", "reported"});
  report.Add({"8. \"s\" to \" Done!\", headless (median of " + std::to_string(saved.size()) + ")",
              Fixed(Median(saved) / 1000.0, 2) + " ms", "(none)", "", "reported"});
  return {Median(wall), cpuMedian};
}

}  // namespace quorlin::bench
