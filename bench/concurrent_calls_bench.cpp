// Figure 9: 64 callers at once, each on its own door process in one shared door
// directory, each typing a short message and saving it.
#include <exception>
#include <thread>

#include "harness.h"

namespace quorlin::bench {
namespace {

// The notes and row titles below write the 64 out as text, so a change here has to be made there
// too.
constexpr int kCalls = 64;

// The defaults are what a call that throws leaves behind: not ok, and a NAN savedUs that the
// summary keeps out of its median.
struct CallOutcome {
  bool ok = false;
  double cpuMs = 0;
  double savedUs = NAN;
  int repeatedKeys = 0;
};

std::string MessageOf(int call) { return "Node " + std::to_string(call + 1) + " says hello"; }

}  // namespace

void RunConcurrentCallsBench(Report& report, const SingleCall& single) {
  DoorFolder folder;
  std::vector<CallOutcome> outcomes(kCalls);
  const int64_t start = NowNs();
  {
    // Leaving this scope joins the threads, so the outcomes are complete before the clock is read
    // and the summary starts.
    std::vector<std::jthread> callers;
    for (int call = 0; call < kCalls; ++call) {
      callers.emplace_back([&, call] {
        try {
          CallerLine line(LineKind::kStdioSocketpair);
          DoorProcess door(folder.Path(), line);
          const SavedCallTimes times = SavedCall(door, MessageOf(call));
          // Each thread writes only its own element and the vector keeps its size, so no lock is
          // needed.
          outcomes[call] = {times.ok, CpuMs(door.Usage()), times.savedUs, door.RepeatedKeys()};
        } catch (const std::exception&) {
          outcomes[call].ok = false;  // counted among the calls that went wrong
        }
      });
    }
  }
  const double wallS = double(NowNs() - start) / 1e9;

  std::vector<double> cpu, saved;
  int repeated = 0;
  for (const CallOutcome& outcome : outcomes) {
    repeated += outcome.repeatedKeys;
    // Repeated keys are summed before this test, so those of a failed call count too, while its
    // CPU time does not.
    if (!outcome.ok) continue;
    cpu.push_back(outcome.cpuMs);
    if (!std::isnan(outcome.savedUs)) saved.push_back(outcome.savedUs / 1000.0);
  }
  if (repeated > 0) {
    report.Note(std::to_string(repeated) + " key(s) of the concurrent calls were pressed again");
  }
  const std::string log = folder.Read("Quorlin.Log");
  int logged = 0;
  for (int call = 0; call < kCalls; ++call) {
    // The blank after the number keeps "Node 1 says" from matching "Node 11 says", and the line
    // ending shows that the message was written to its end.
    if (log.find(MessageOf(call) + "\r\n") != std::string::npos) ++logged;
  }
  if (int(cpu.size()) < kCalls) {
    report.Note(std::to_string(kCalls - int(cpu.size())) + " of the 64 concurrent calls went wrong");
  }
  if (logged < kCalls) report.Note("only " + std::to_string(logged) + " of the 64 messages reached the log");
  double cpuTotal = 0;
  for (const double ms : cpu) cpuTotal += ms;
  report.Add({"9a. 64 concurrent calls: wall time", Fixed(wallS, 2) + " s", "(none)",
              "one call alone: " + Fixed(single.wallMs / 1000.0, 2) + " s", "no goal"});
  report.Add({"9b. 64 concurrent calls: CPU per call",
              Fixed(cpu.empty() ? NAN : cpuTotal / double(cpu.size()), 1) + " ms (median " +
                  Fixed(Median(cpu), 1) + ")",
              "(none)", "one call alone: " + Fixed(single.cpuMs, 1) + " ms", "no goal"});
  // A share of 1.0 picks the largest value; with no values both figures are NAN, printed as "-".
  report.Add({"9c. 64 concurrent calls: \"s\" to \" Done!\"",
              Fixed(Median(saved), 2) + " ms median, " + Fixed(Percentile(saved, 1.0), 2) + " ms max", "(none)",
              "", "no goal"});
}

}  // namespace quorlin::bench
