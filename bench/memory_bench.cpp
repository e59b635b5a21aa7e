// Figures 2: memory. The proportional set size of a node waiting for its caller's
// first key, alone and among many idle nodes (and the CPU those nodes take), and the
// peak resident size, CPU and system calls of a whole short call.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "harness.h"

namespace quorlin::bench {
namespace {

const std::string kMessage = "Hello from the bench";
constexpr int kIdleNodesMs = 10000;

int NodeCount() {
  const char* setting = std::getenv("QUORLIN_BENCH_NODES");
  return setting != nullptr && std::atoi(setting) > 0 ? std::atoi(setting) : 256;
}

double WaitingPssKiB(const Program& program, const DoorFolder& folder) {
  CallerLine line(LineKind::kStdioSocketpair);
  DoorProcess door(program, folder.Path(), line);
  if (!door.ReadUntil(kFirstPrompt) || !door.WaitUntilWaiting()) return NAN;
  return double(PssKiB(door.Pid()));
}

struct WaitingNodesFigures {
  double pssMiB = NAN;
  double cpuMs = NAN;  // of all of them together, over the idle window
};

// All the nodes wait for a key at once: the sum of their proportional sizes, and
// the CPU they take while nothing happens.
WaitingNodesFigures WaitingNodes(const Program& program, const DoorFolder& folder, int nodes) {
  std::vector<std::unique_ptr<CallerLine>> lines;
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (int node = 0; node < nodes; ++node) {
    lines.push_back(std::make_unique<CallerLine>(LineKind::kStdioSocketpair));
    doors.push_back(std::make_unique<DoorProcess>(program, folder.Path(), *lines.back()));
  }
  // Each is measured once it sleeps in its wait: what it does after its prompt is done.
  for (const auto& door : doors) {
    if (!door->ReadUntil(kFirstPrompt) || !door->WaitUntilWaiting()) return {};
  }
  WaitingNodesFigures idle{0, 0};
  int64_t cpuBefore = 0;
  for (const auto& door : doors) {
    idle.pssMiB += double(PssKiB(door->Pid())) / 1024.0;
    cpuBefore += ProcessCpuNs(door->Pid());
  }
  SleepMs(kIdleNodesMs);
  int64_t cpuAfter = 0;
  for (const auto& door : doors) cpuAfter += ProcessCpuNs(door->Pid());
  idle.cpuMs = double(cpuAfter - cpuBefore) / 1e6;
  return idle;
}

struct Call {
  double peakMiB = NAN;
  double cpuMs = NAN;
};

// A whole short call of the door: a line typed and saved, the download declined.
Call WholeCall(const Program& program, LineKind kind, bool sysopTerminal) {
  DoorFolder folder;
  CallerLine line(kind);
  DoorProcess door(program, folder.Path(), line, sysopTerminal);
  if (!SavedCall(door, kMessage) || folder.Read("Quorlin.Log").find(kMessage + "\r\n") == std::string::npos) return {};
  return {double(door.Usage().ru_maxrss) / 1024.0, CpuMs(door.Usage())};
}

// The system calls of the same call, strace following the door from its exec.
double WholeCallSystemCalls(const Program& program, std::map<std::string, long>& counts) {
  const std::string strace = StracePath();
  const TraceFile trace;
  if (strace.empty() || !trace.Made()) return NAN;
  bool saved = false;
  {
    DoorFolder folder;
    CallerLine line(LineKind::kStdioSocketpair);
    DoorProcess door(program, folder.Path(), line, false, {strace, "-f", "-c", "-o", trace.Path()});
    saved = SavedCall(door, kMessage);
  }
  long total = -1;
  counts = StraceCounts(trace.Read(), total);
  return saved && total > 0 ? double(total) : NAN;
}

std::string LargestCounts(const std::map<std::string, long>& counts) {
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto& [name, calls] : counts) sorted.push_back({calls, name});
  std::sort(sorted.rbegin(), sorted.rend());
  std::string text;
  for (size_t at = 0; at < sorted.size() && at < 12; ++at) {
    text += (text.empty() ? "" : ", ") + sorted[at].second + " " + std::to_string(sorted[at].first);
  }
  return text;
}

}  // namespace

void RunMemoryBench(Report& report, const Programs& programs) {
  DoorFolder folder;
  const int nodes = NodeCount();
  Figure& waiting = report.Add(Figure("2a", "PSS of a node waiting for a key", "KiB", 0,
                                      Goal::AtMost(260, "≤ 260 KiB (below the kit)")));
  waiting.AddReference({kKitLabel, 274, NAN, ""});
  Figure& many = report.Add(Figure("2b", std::to_string(nodes) + " idle nodes, total PSS", "MiB", 1,
                                   Goal::AtMost(30.0 * nodes / 256, "≤ " + Fixed(30.0 * nodes / 256, 1) + " MiB")));
  Figure& idleCpu = report.Add(Figure("3c", std::to_string(nodes) + " idle nodes, CPU of all over " +
                                          std::to_string(kIdleNodesMs / 1000) + " s", "ms", 1,
                                      Goal::AtMost(0, "0 (nothing)")));
  idleCpu.AddReference({kKitLabel, 3700.0 * nodes / 256, NAN, ""});
  // The peak sizes have no floor: the floor of a whole call is a C program without the
  // C++ library, so its size says nothing of the door's.
  Figure& peak = report.Add(
      Figure("2c", "peak RSS of a whole short call, headless", "MiB", 2, Goal::AtMost(1.5, "≤ 1.5 MiB")));
  Figure& sysopPeak = report.Add(
      Figure("2d", "peak RSS of a whole short call, sysop terminal", "MiB", 2, Goal::AtMost(4.0, "≤ 4.0 MiB")));
  Figure& cpu = report.Add(Figure("2e", "CPU of a whole short call (save, no download), headless", "ms", 2,
                                  Goal::AtMost(1.5, "≤ 1.5 ms")));
  Figure& calls = report.Add(Figure("2f", "system calls of a whole short call, headless", "", 0, Goal::None()));
  std::map<std::string, std::map<std::string, long>> lastCounts;
  for (int round = 0; round < Rounds(); ++round) {
    for (const Program& program : programs.All()) {
      waiting.Add(program.label, WaitingPssKiB(program, folder));
      const WaitingNodesFigures idle = WaitingNodes(program, folder, nodes);
      many.Add(program.label, idle.pssMiB);
      idleCpu.Add(program.label, idle.cpuMs);
      if (program.isFloor) {
        // The whole-call figures take the floor of the same call, not the echo floor.
        cpu.Add(programs.floorCall.label, WholeCall(programs.floorCall, LineKind::kStdioSocketpair, false).cpuMs);
        calls.Add(programs.floorCall.label, WholeCallSystemCalls(programs.floorCall, lastCounts[programs.floorCall.label]));
        continue;
      }
      const Call call = WholeCall(program, LineKind::kStdioSocketpair, false);
      peak.Add(program.label, call.peakMiB);
      cpu.Add(program.label, call.cpuMs);
      sysopPeak.Add(program.label, WholeCall(program, LineKind::kSocketpairFd3, true).peakMiB);
      calls.Add(program.label, WholeCallSystemCalls(program, lastCounts[program.label]));
    }
  }
  cpu.Note("the call: start-up, " + std::to_string(kMessage.size()) +
           " keys typed, ENTER twice, S, N to the download, the farewell and the exit");
  cpu.Note("floor: a C door that plays the same call: each key echoed by one write, both bulletins written "
           "aside, fsync'd and renamed, the record appended under an open-file-description lock; no screen, "
           "no pauses, no monitor socket");
  for (const auto& [label, counts] : lastCounts) calls.Note(label + ", the most made: " + LargestCounts(counts));
}

}  // namespace quorlin::bench
