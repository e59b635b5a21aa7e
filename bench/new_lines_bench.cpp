// Figure 3: Door::NewLines(1) in-process over the test doubles, with the cursor
// query that every new line makes of the local screen.
#include "doubles/scripted_call.h"
#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr int kBatches = 7;
constexpr int kCallsPerBatch = 20000;
constexpr double kGoalNs = 2000.0;

}  // namespace

void RunNewLinesBench(Report& report) {
  std::vector<double> nsPerCall;
  {
    testing::ScriptedCall call;  // an ANSI caller, so the scroll and the line both run
    call.RunDoor([&](Door& door) {
      for (int warm = 0; warm < 1000; ++warm) door.NewLines(1);
      for (int batch = 0; batch < kBatches; ++batch) {
        const int64_t start = NowNs();
        for (int i = 0; i < kCallsPerBatch; ++i) door.NewLines(1);
        nsPerCall.push_back(double(NowNs() - start) / kCallsPerBatch);
      }
    });
  }
  const double median = Median(nsPerCall);
  report.Add({"3. Door::NewLines(1) in-process",
              Fixed(median, 0) + " ns per call",
              "< " + Fixed(kGoalNs / 1000.0, 0) + " µs", "", VerdictBelow(median, kGoalNs, "ns", 0)});
}

}  // namespace quorlin::bench
