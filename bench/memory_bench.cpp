// Figures 2: memory. The proportional set size of a node waiting for its caller's
// first key, alone and among many idle nodes, and the peak resident size and CPU of
// a whole call.
#include <cstdlib>
#include <memory>

#include "harness.h"

namespace quorlin::bench {
namespace {

const std::string kMessage = "Hello from the bench";
constexpr int kSettleMs = 30;

int IdleNodes() {
  const char* setting = std::getenv("QUORLIN_BENCH_NODES");
  return setting != nullptr && std::atoi(setting) > 0 ? std::atoi(setting) : 256;
}

double WaitingPssKiB(const Program& program, const DoorFolder& folder) {
  CallerLine line(LineKind::kStdioSocketpair);
  DoorProcess door(program, folder.Path(), line);
  if (!door.ReadUntil(kFirstPrompt)) return NAN;
  SleepMs(kSettleMs);
  return double(PssKiB(door.Pid()));
}

// All the nodes wait for a key at once; the sum of their proportional sizes.
double IdleNodesPssMiB(const Program& program, const DoorFolder& folder, int nodes) {
  std::vector<std::unique_ptr<CallerLine>> lines;
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (int node = 0; node < nodes; ++node) {
    lines.push_back(std::make_unique<CallerLine>(LineKind::kStdioSocketpair));
    doors.push_back(std::make_unique<DoorProcess>(program, folder.Path(), *lines.back()));
  }
  for (const auto& door : doors) {
    if (!door->ReadUntil(kFirstPrompt)) return NAN;
  }
  SleepMs(kSettleMs);
  double totalKiB = 0;
  for (const auto& door : doors) totalKiB += double(PssKiB(door->Pid()));
  return totalKiB / 1024.0;
}

struct Call {
  double peakMiB = NAN;
  double cpuMs = NAN;
};

// A whole call: the door's saved call; the floor's echo of the same keys, then the
// caller hangs up.
Call WholeCall(const Program& program, LineKind kind, bool sysopTerminal) {
  DoorFolder folder;
  CallerLine line(kind);
  DoorProcess door(program, folder.Path(), line, sysopTerminal);
  bool ok = false;
  if (program.isFloor) {
    ok = door.ReadUntil(kFirstPrompt) && door.Type(kMessage + "\r");
    line.HangUp();
    ok = door.Finish() == 0 && ok;
  } else {
    ok = SavedCall(door, kMessage) && folder.Read("Quorlin.Log").find(kMessage + "\r\n") != std::string::npos;
  }
  if (!ok) return {};
  return {double(door.Usage().ru_maxrss) / 1024.0, CpuMs(door.Usage())};
}

}  // namespace

void RunMemoryBench(Report& report, const Programs& programs) {
  DoorFolder folder;
  const int nodes = IdleNodes();
  Figure& waiting = report.Add(
      Figure("2a", "PSS of a node waiting for a key", "KiB", 0, {Goal::Kind::kAtMost, 280, "≤ 280 KiB"}));
  Figure& many = report.Add(Figure("2b", std::to_string(nodes) + " idle nodes, total PSS", "MiB", 1,
                                   {Goal::Kind::kAtMost, 30.0 * nodes / 256, "≤ " + Fixed(30.0 * nodes / 256, 1) + " MiB"}));
  Figure& peak = report.Add(
      Figure("2c", "peak RSS of a whole call, headless", "MiB", 2, {Goal::Kind::kAtMost, 1.5, "≤ 1.5 MiB"}));
  Figure& sysopPeak = report.Add(
      Figure("2d", "peak RSS of a whole call, sysop terminal", "MiB", 2, {Goal::Kind::kAtMost, 4.0, "≤ 4.0 MiB"}));
  Figure& cpu = report.Add(Figure("2e", "CPU of a whole call, headless", "ms", 1, {Goal::Kind::kNone, 0, "(none)"}));
  for (int round = 0; round < Rounds(); ++round) {
    for (const Program& program : programs.All()) {
      waiting.Add(program.label, WaitingPssKiB(program, folder));
      many.Add(program.label, IdleNodesPssMiB(program, folder, nodes));
      const Call call = WholeCall(program, LineKind::kStdioSocketpair, false);
      peak.Add(program.label, call.peakMiB);
      cpu.Add(program.label, call.cpuMs);
      if (!program.isFloor) sysopPeak.Add(program.label, WholeCall(program, LineKind::kSocketpairFd3, true).peakMiB);
    }
  }
  peak.Note("the floor types the same keys and hangs up; the door saves the message and declines the download");
}

}  // namespace quorlin::bench
