// Figures 2, 6 and 8: whole saved calls, one after the other: peak memory (headless
// and with a sysop terminal), CPU per call, and the time from "s" to " Done!".
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr int kHeadlessCalls = 5;
constexpr int kSysopCalls = 2;
constexpr double kHeadlessGoalMiB = 2.5;
constexpr double kSysopGoalMiB = 4.0;
// Must stay within one 70-column line: the check in OneSavedCall looks for it unbroken in the log,
// followed by CR LF.
const std::string kMessage = "Hello from the bench";

// The NAN defaults mark a figure that was not measured, which a zero could not do.
struct CallResult {
  bool ok = false;
  double maxRssMiB = NAN;        // wait4's ru_maxrss
  double farewellPeakMiB = NAN;  // VmHWM during the farewell
  double cpuMs = NAN;
  double wallMs = NAN;
  double savedUs = NAN;
  int repeatedKeys = 0;
  size_t consoleBytes = 0;  // what the sysop terminal was sent
};

// Plays one whole call in a folder of its own and collects its figures. The folder and the line
// are declared before the door, so they are destroyed after it.
CallResult OneSavedCall(LineKind kind, bool sysopTerminal) {
  DoorFolder folder;
  CallerLine line(kind);
  DoorProcess door(folder.Path(), line, sysopTerminal);
  const SavedCallTimes times = SavedCall(door, kMessage);
  CallResult result;
  // A call counts only when the dialogue succeeded and the message really reached the log.
  result.ok = times.ok && folder.Read("Quorlin.Log").find(kMessage + "\r\n") != std::string::npos;
  // Linux reports ru_maxrss in KiB, so 2048 becomes 2.0 MiB.
  result.maxRssMiB = double(door.Usage().ru_maxrss) / 1024.0;
  result.farewellPeakMiB = times.farewellPeakMiB;
  result.cpuMs = CpuMs(door.Usage());
  result.wallMs = double(NowNs() - door.StartNs()) / 1e6;
  result.savedUs = times.savedUs;
  result.repeatedKeys = door.RepeatedKeys();
  result.consoleBytes = door.ConsoleBytes();
  return result;
}

// What any dynamically linked program costs, started the same way: /bin/true.
double TrueMaxRssMiB() {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/true", "true", static_cast<char*>(nullptr));
    // If execl fails, the child must end here, or it would carry on running the benchmark as a
    // second process. _exit also leaves the output buffers copied from the parent unflushed.
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // Waits for this child by its pid, so the usage is that of /bin/true and not of an earlier door.
  wait4(pid, &status, 0, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// The call with the largest peak; the kernel's resident counts are approximate, so
// the largest of a few calls is the figure.
CallResult Largest(const std::vector<CallResult>& calls) {
  // Starts with ok false, so the first call is taken whatever its peak. An empty list returns this
  // untouched result, which PeakRssRow reports as failed.
  CallResult largest;
  for (const CallResult& call : calls) {
    if (!largest.ok || call.maxRssMiB > largest.maxRssMiB) largest = call;
  }
  return largest;
}

Row PeakRssRow(const std::string& figure, const CallResult& call, double goalMiB, double trueMiB) {
  if (!call.ok) return {figure, "failed", "< " + Fixed(goalMiB, 1) + " MiB", "", "not measured"};
  return {figure,
          Fixed(call.maxRssMiB, 2) + " MiB (VmHWM " + Fixed(call.farewellPeakMiB, 2) + " at farewell)",
          "< " + Fixed(goalMiB, 1) + " MiB", "/bin/true: " + Fixed(trueMiB, 2) + " MiB",
          VerdictBelow(call.maxRssMiB, goalMiB, "MiB", 2)};
}

}  // namespace

// Runs the headless calls, then the ones with a sysop terminal, and reports peak memory, CPU and
// save time. The returned wall and CPU medians come from the headless calls alone.
SingleCall RunCallBench(Report& report) {
  std::vector<CallResult> headless, sysop;
  int repeated = 0;
  // Collects the good calls in the given list and reports the others as a count, so the list can
  // be shorter than the number asked for. The row titles therefore print the list's size.
  auto run = [&](std::vector<CallResult>& results, int calls, LineKind kind, bool sysopTerminal,
                 const std::string& what) {
    int failed = 0;
    for (int call = 0; call < calls; ++call) {
      const CallResult result = OneSavedCall(kind, sysopTerminal);
      // Added before the success test, so keys pressed again in failed calls count too.
      repeated += result.repeatedKeys;
      if (result.ok) {
        results.push_back(result);
      } else {
        ++failed;
      }
    }
    if (failed > 0) report.Note(std::to_string(failed) + " " + what + " saved call(s) went wrong and were left out");
  };
  run(headless, kHeadlessCalls, LineKind::kStdioSocketpair, false, "headless");
  run(sysop, kSysopCalls, LineKind::kSocketpairFd3, true, "sysop-terminal");
  if (repeated > 0) report.Note(std::to_string(repeated) + " key(s) of the saved calls were pressed again");
  for (const CallResult& result : sysop) {
    // A sysop call without console output would not have exercised the terminal that figure 2b is
    // about, so the report says so.
    if (result.consoleBytes == 0) report.Note("a sysop terminal was sent nothing");
  }

  const double trueMiB = TrueMaxRssMiB();
  report.Add(PeakRssRow("2a. peak RSS, headless (stdio), max of " + std::to_string(headless.size()),
                        Largest(headless), kHeadlessGoalMiB, trueMiB));
  report.Add(PeakRssRow("2b. peak RSS, sysop terminal (pty), max of " + std::to_string(sysop.size()),
                        Largest(sysop), kSysopGoalMiB, trueMiB));

  std::vector<double> headlessCpu, sysopCpu, wall, saved;
  for (const CallResult& result : headless) {
    headlessCpu.push_back(result.cpuMs);
    wall.push_back(result.wallMs);
    // NaN does not order against numbers and would upset the median, so unmeasured times are left
    // out. Microseconds become milliseconds: 1500 gives 1.5.
    if (!std::isnan(result.savedUs)) saved.push_back(result.savedUs / 1000.0);
  }
  for (const CallResult& result : sysop) sysopCpu.push_back(result.cpuMs);
  report.Add({"6a. CPU per saved call, headless, median of " + std::to_string(headlessCpu.size()),
              Fixed(Median(headlessCpu), 1) + " ms", "(none)", "", "no goal"});
  report.Add({"6b. CPU per saved call, sysop terminal, median of " + std::to_string(sysopCpu.size()),
              Fixed(Median(sysopCpu), 1) + " ms", "(none)", "", "no goal"});
  // Taken from headless calls; its count can be lower than theirs when a time was not measured.
  report.Add({"8. \"s\" to \" Done!\", median of " + std::to_string(saved.size()),
              Fixed(Median(saved), 2) + " ms", "(none)", "", "no goal"});
  return {Median(wall), Median(headlessCpu)};
}

}  // namespace quorlin::bench
