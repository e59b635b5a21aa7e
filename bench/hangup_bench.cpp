// Figures 7: the caller hangs up while the program waits for a key; the time until
// the program has ended, on each kind of line.
#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr int kExitTimeoutMs = 5000;

double HangupToExitMs(const Program& program, const DoorFolder& folder, LineKind kind) {
  CallerLine line(kind);
  DoorProcess door(program, folder.Path(), line);
  if (!door.ReadUntil(kFirstPrompt)) return NAN;
  SleepMs(20);  // waiting for the key
  line.HangUp();
  const int64_t ns = door.WaitForExitNs(kExitTimeoutMs);
  return ns < 0 ? NAN : double(ns) / 1e6;
}

}  // namespace

void RunHangupBench(Report& report, const Programs& programs) {
  DoorFolder folder;
  struct Kind {
    const char* id;
    LineKind kind;
  };
  const Kind kinds[] = {{"7a", LineKind::kStdioSocketpair},
                        {"7b", LineKind::kStdioPipes},
                        {"7c", LineKind::kSocketpairFd3},
                        {"7d", LineKind::kTcpFd3},
                        {"7e", LineKind::kPtyDevice}};
  for (const Kind& kind : kinds) {
    Figure& figure = report.Add(Figure(kind.id, std::string("hangup to exit, ") + LineKindName(kind.kind), "ms", 2,
                                       {Goal::Kind::kAtMost, 1000, "exits, ≤ 1 s"}));
    for (int round = 0; round < Rounds(); ++round) {
      for (const Program& program : programs.All()) figure.Add(program.label, HangupToExitMs(program, folder, kind.kind));
    }
  }
}

}  // namespace quorlin::bench
