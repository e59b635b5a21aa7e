// Figures 1: from fork/exec to the first byte on the caller's line, and the system
// calls made until then.
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr int kStartsPerRound = 15;

// Milliseconds from just before fork until the first byte is readable, or NAN.
double FirstByteMs(const Program& program, const DoorFolder& folder) {
  CallerLine line(LineKind::kStdioSocketpair);
  DoorProcess door(program, folder.Path(), line);
  pollfd watch{line.CallerReadFd(), POLLIN, 0};
  if (poll(&watch, 1, 5000) <= 0) return NAN;
  return double(NowNs() - door.StartNs()) / 1e6;
}

// The system calls of a start traced from exec to the first write on the line
// (standard output), that write included.
double CallsToFirstByte(const Program& program, const DoorFolder& folder) {
  const std::string strace = StracePath();
  const TraceFile trace;
  if (strace.empty() || !trace.Made()) return NAN;
  {
    CallerLine line(LineKind::kStdioSocketpair);
    DoorProcess door(program, folder.Path(), line, false, {strace, "-f", "-o", trace.Path()});
    if (!door.ReadUntil(program.isFloor ? kFirstPrompt : "Enter your", 5000)) return NAN;
    line.HangUp();
    door.Finish(5000);
  }
  std::istringstream in(trace.Read());
  static const std::regex call(R"(^(\d+ +)?([a-z_0-9]+)\()");
  static const std::regex lineWrite(R"(^(\d+ +)?(write|writev|sendto|sendmsg)\([01],)");
  int calls = 0;
  for (std::string text; std::getline(in, text);) {
    if (!std::regex_search(text, call)) continue;
    ++calls;
    if (std::regex_search(text, lineWrite)) return calls;
  }
  return NAN;
}

}  // namespace

void RunStartupBench(Report& report, const Programs& programs) {
  DoorFolder folder;
  Figure& time = report.Add(Figure("1a", "start-up to the first byte, median of " + std::to_string(kStartsPerRound),
                                   "ms", 2, Goal::RatioAtMost(1.3, "≤ 1.3x the floor")));
  time.AddReference({kKitLabel, 1.67, NAN, ""});
  Figure& calls = report.Add(Figure("1b", "system calls to the first byte", "", 0, Goal::AtMost(60, "≤ 60")));
  for (int round = 0; round < Rounds(); ++round) {
    std::map<std::string, std::vector<double>> starts;
    // Started in turn, so that each sees the same state of the machine.
    for (int start = 0; start < kStartsPerRound; ++start) {
      for (const Program& program : programs.All()) starts[program.label].push_back(FirstByteMs(program, folder));
    }
    for (const Program& program : programs.All()) {
      time.Add(program.label, Median(starts[program.label]));
      calls.Add(program.label, CallsToFirstByte(program, folder));
    }
  }
  if (StracePath().empty()) calls.Note("strace is not installed (scripts/install-deps.sh installs it)");
}

}  // namespace quorlin::bench
