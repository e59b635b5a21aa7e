// Figures 7: the caller hangs up while the program waits for a key; the time until
// the program has ended, on each kind of line. Each round takes the median of
// several hang-ups, the programs taking turns.
#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr int kExitTimeoutMs = 5000;
constexpr int kHangupsPerRound = 7;

double HangupToExitMs(const Program& program, const DoorFolder& folder, LineKind kind) {
  CallerLine line(kind);
  DoorProcess door(program, folder.Path(), line);
  if (!door.ReadUntil(kFirstPrompt) || !door.WaitUntilWaiting()) return NAN;
  // Timed from before the hang-up: a program woken by it may be gone before close returns.
  const int64_t hungUp = NowNs();
  line.HangUp();
  const int64_t ns = door.WaitForExitNs(kExitTimeoutMs, hungUp);
  return ns < 0 ? NAN : double(ns) / 1e6;
}

struct Kind {
  const char* id;
  LineKind kind;
  double kitMs;  // measured elsewhere; NAN where the kit never exits
};

}  // namespace

void RunHangupBench(Report& report, const Programs& programs) {
  DoorFolder folder;
  const Kind kinds[] = {{"7a", LineKind::kStdioSocketpair, 0.51},
                        {"7b", LineKind::kStdioPipes, NAN},
                        {"7c", LineKind::kSocketpairFd3, 0.51},
                        {"7d", LineKind::kTcpFd3, 0.62},
                        {"7e", LineKind::kPtyDevice, 0.56}};
  for (const Kind& kind : kinds) {
    const bool kitExits = !std::isnan(kind.kitMs);
    const Goal goal = kitExits ? Goal::Both(kind.kitMs, 2, "≤ the kit, ≤ 2x the floor") : Goal::RatioAtMost(2, "≤ 2x the floor");
    Figure& figure = report.Add(Figure(kind.id, std::string("hang-up to exit, ") + LineKindName(kind.kind) +
                                           ", median of " + std::to_string(kHangupsPerRound), "ms", 2, goal));
    figure.AddReference({kKitLabel, kind.kitMs, NAN, kitExits ? "" : "never exits"});
    for (int round = 0; round < Rounds(); ++round) {
      std::map<std::string, std::vector<double>> times;
      for (int hangup = 0; hangup < kHangupsPerRound; ++hangup) {
        for (const Program& program : programs.All()) {
          times[program.label].push_back(HangupToExitMs(program, folder, kind.kind));
        }
      }
      for (const Program& program : programs.All()) figure.Add(program.label, Median(times[program.label]));
    }
  }
}

}  // namespace quorlin::bench
