// Figures 4 to 6: what one echoed key costs. System calls per key (strace), CPU per
// key, and the time from a key to its echo on each kind of line, the floor and the
// doors taking the same keys in turn after the same pause. Each key is pressed
// once; a key never echoed is lost.
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <random>

#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr int kEchoKeys = 1000;
constexpr int kTracedKeys = 120;
// A caller types with pauses: each key waits in a door that has gone to sleep.
constexpr int kShortestGapMs = 3;
constexpr int kLongestGapMs = 12;
constexpr int kEchoTimeoutMs = 500;

struct Echoes {
  std::vector<double> us;
  int lost = 0;
};

// Reads what arrives within the time given, so a late echo is not taken for the next.
void DrainFor(int fd, int milliseconds) {
  char block[4096];
  pollfd watch{fd, POLLIN, 0};
  while (poll(&watch, 1, milliseconds) > 0 && read(fd, block, sizeof block) > 0) {
  }
}

void MeasureEcho(CallerLine& line, char key, Echoes& echoes) {
  const std::string expected = EchoOf(key);
  const int64_t sent = NowNs();
  [[maybe_unused]] ssize_t ignored = write(line.CallerWriteFd(), &key, 1);
  std::string got;
  const int64_t deadline = sent + int64_t(kEchoTimeoutMs) * 1000000;
  while (got.size() < expected.size()) {
    const int64_t leftMs = (deadline - NowNs()) / 1000000;
    pollfd watch{line.CallerReadFd(), POLLIN, 0};
    if (leftMs <= 0 || poll(&watch, 1, int(leftMs)) <= 0) break;
    char block[8];
    const ssize_t count = read(line.CallerReadFd(), block, expected.size() - got.size());
    if (count <= 0) break;
    got.append(block, size_t(count));
  }
  if (got == expected) {
    echoes.us.push_back(double(NowNs() - sent) / 1000.0);
    return;
  }
  ++echoes.lost;
  DrainFor(line.CallerReadFd(), 50);
}

struct Started {
  std::unique_ptr<CallerLine> line;
  std::unique_ptr<DoorProcess> process;
  bool ready = false;
};

std::vector<Started> StartAll(const Programs& programs, const DoorFolder& folder, LineKind kind) {
  std::vector<Started> started;
  for (const Program& program : programs.All()) {
    Started one;
    one.line = std::make_unique<CallerLine>(kind);
    one.process = std::make_unique<DoorProcess>(program, folder.Path(), *one.line);
    started.push_back(std::move(one));
  }
  for (Started& one : started) one.ready = one.process->ReadUntil(kFirstPrompt);
  return started;
}

// The pauses before the keys, the same for every program and every round.
std::vector<int> KeyGapsMs() {
  std::mt19937 random(23);
  std::uniform_int_distribution<int> gap(kShortestGapMs, kLongestGapMs);
  std::vector<int> gaps(kEchoKeys);
  for (int& one : gaps) one = gap(random);
  return gaps;
}

// One round on one kind of line: the key-to-echo median of each program, its lost
// keys and its CPU per echoed key. After each pause every program takes the key,
// the first to take it changing from key to key.
void EchoRound(const Programs& programs, const DoorFolder& folder, LineKind kind, Figure& latency, Figure& cpu,
               std::map<std::string, double>& lost) {
  std::vector<Started> started = StartAll(programs, folder, kind);
  std::vector<Echoes> echoes(started.size());
  std::vector<int64_t> cpuBefore;
  for (const Started& one : started) cpuBefore.push_back(ProcessCpuNs(one.process->Pid()));
  const std::string keys = EchoKeys(kEchoKeys);
  const std::vector<int> gaps = KeyGapsMs();
  for (size_t index = 0; index < keys.size(); ++index) {
    SleepMs(gaps[index]);
    for (size_t turn = 0; turn < started.size(); ++turn) {
      const size_t at = (index + turn) % started.size();
      if (started[at].ready) MeasureEcho(*started[at].line, keys[index], echoes[at]);
    }
  }
  const std::vector<Program> all = programs.All();
  for (size_t at = 0; at < started.size(); ++at) {
    const bool ready = started[at].ready;
    const double cpuNs = double(ProcessCpuNs(started[at].process->Pid()) - cpuBefore[at]);
    latency.Add(all[at].label, ready ? Median(echoes[at].us) : NAN);
    lost[all[at].label] += ready ? double(echoes[at].lost) : NAN;
    cpu.Add(all[at].label, ready && !echoes[at].us.empty() ? cpuNs / 1000.0 / double(echoes[at].us.size()) : NAN);
  }
}

// System calls the program makes for each echoed key on a line of the kind, strace
// counting them from a wait for a key to the next such wait.
double CallsPerKey(const Program& program, const DoorFolder& folder, LineKind kind, std::map<std::string, long>& counts,
                   int& lost) {
  CallerLine line(kind);
  DoorProcess door(program, folder.Path(), line);
  if (!door.ReadUntil(kFirstPrompt) || !door.WaitUntilWaiting()) return NAN;
  Strace strace(door.Pid(), {"-c"});
  if (!strace.Attached()) return NAN;
  // A key that brings no echo is lost, not pressed again; its calls count all the same.
  for (const char key : EchoKeys(kTracedKeys)) door.Key(key, EchoOf(key));
  SleepMs(20);  // the last echo's wait has begun
  long total = 0;
  counts = StraceCounts(strace.Stop(), total);
  if (door.LostKeys() > 0) lost += door.LostKeys();
  return total > 0 ? double(total) / kTracedKeys : NAN;
}

std::string CountsText(const std::map<std::string, long>& counts) {
  std::string text;
  for (const auto& [name, calls] : counts) {
    text += (text.empty() ? "" : ", ") + name + " " + Fixed(double(calls) / kTracedKeys, 2);
  }
  return text;
}

struct Kind {
  char letter;
  LineKind kind;
  double kitCpuRatio;  // the kit's CPU per key over its floor's, measured elsewhere
};

}  // namespace

void RunKeyBench(Report& report, const Programs& programs) {
  DoorFolder folder;
  const Kind kinds[] = {{'a', LineKind::kStdioSocketpair, 2.6}, {'b', LineKind::kTcpFd3, 2.3},
                        {'c', LineKind::kPtyDevice, 3.1}};
  Figure& lost = report.Add(Figure("6d", "keys never echoed, of " + std::to_string(3 * kEchoKeys) + " pressed once", "", 0,
                                   Goal::AtMost(0, "0")));
  // Each kind of line is read its own way (a socket with MSG_DONTWAIT, a pty after a
  // poll), so each has its own count.
  std::vector<Figure*> calls, cpu, latencies;
  for (const Kind& kind : kinds) {
    const std::string line = LineKindName(kind.kind);
    calls.push_back(&report.Add(Figure(std::string("4") + kind.letter, "system calls per echoed key, " + line, "", 2,
                                       Goal::AtMost(2, "≤ 2 (one read, one write)"))));
    cpu.push_back(&report.Add(Figure(std::string("5") + kind.letter, "CPU per echoed key, " + line, "µs", 1,
                                     Goal::RatioAtMost(1.1, "≤ 1.1x the floor"))));
    cpu.back()->AddReference({kKitLabel, kind.kind == LineKind::kStdioSocketpair ? 113 : NAN, kind.kitCpuRatio, ""});
    latencies.push_back(&report.Add(Figure(std::string("6") + kind.letter, "key to echo median, " + line, "µs", 1,
                                           Goal::RatioAtMost(1.1, "≤ 1.1x the floor"))));
  }
  calls[0]->AddReference({kKitLabel, 11, NAN, ""});
  cpu[0]->Note(std::to_string(kEchoKeys) + " keys a round on each line, " + std::to_string(kShortestGapMs) + " to " +
               std::to_string(kLongestGapMs) + " ms apart; CPU is the process's time on a CPU (/proc/PID/schedstat)");
  std::vector<std::map<std::string, std::map<std::string, long>>> lastCounts(std::size(kinds));
  std::vector<std::map<std::string, int>> tracedLost(std::size(kinds));
  for (int round = 0; round < Rounds(); ++round) {
    for (size_t at = 0; at < std::size(kinds); ++at) {
      for (const Program& program : programs.All()) {
        calls[at]->Add(program.label, CallsPerKey(program, folder, kinds[at].kind, lastCounts[at][program.label],
                                                  tracedLost[at][program.label]));
      }
    }
    std::map<std::string, double> roundLost;
    for (size_t at = 0; at < std::size(kinds); ++at) {
      EchoRound(programs, folder, kinds[at].kind, *latencies[at], *cpu[at], roundLost);
    }
    for (const Program& program : programs.All()) lost.Add(program.label, roundLost[program.label]);
  }
  for (size_t at = 0; at < std::size(kinds); ++at) {
    for (const auto& [label, counts] : lastCounts[at]) calls[at]->Note(label + ", per key: " + CountsText(counts));
    for (const auto& [label, keys] : tracedLost[at]) {
      if (keys > 0) calls[at]->Note(label + ": " + std::to_string(keys) + " key(s) under strace never echoed");
    }
  }
  if (StracePath().empty()) calls[0]->Note("strace is not installed (scripts/install-deps.sh installs it)");
}

}  // namespace quorlin::bench
