// Runs every benchmark of the door and prints one table: each figure beside its
// goal and, where there is one, a baseline measured in the same run.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "harness.h"

namespace {

// Descriptors 0 to 2 stay taken, so that no line a child is given lands on them.
void KeepStandardDescriptorsTaken() {
  for (int fd = open("/dev/null", O_RDWR); fd >= 0 && fd <= 2; fd = open("/dev/null", O_RDWR)) {
  }
}

// Other work on the machine shows in the figures; the table says how busy it was.
std::string LoadAverage() {
  char text[128] = "";
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (!std::fgets(text, sizeof text, file)) text[0] = 0;
    std::fclose(file);
  }
  std::string load = text;
  return load.substr(0, load.find(' ', load.find(' ') + 1));
}

void Run(quorlin::bench::Report& report, const char* what, const std::function<void()>& bench) {
  std::fprintf(stderr, "bench: %s\n", what);
  try {
    bench();
  } catch (const std::exception& error) {
    report.Note(std::string(what) + ": " + error.what());
  }
}

}  // namespace

int main() {
  using namespace quorlin::bench;
  KeepStandardDescriptorsTaken();
  signal(SIGPIPE, SIG_IGN);
  Report report;
  const std::string loadBefore = LoadAverage();
  SingleCall single;
  Run(report, "start-up (1)", [&] { RunStartupBench(report); });
  Run(report, "whole calls (2, 6, 8)", [&] { single = RunCallBench(report); });
  Run(report, "NewLines in-process (3)", [&] { RunNewLinesBench(report); });
  Run(report, "idle key wait, 10 s (4)", [&] { RunIdleBench(report); });
  Run(report, "key-to-echo latency (5)", [&] { RunLatencyBench(report); });
  Run(report, "record append (7)", [&] { RunRecordAppendBench(report); });
  Run(report, "64 concurrent calls (9)", [&] { RunConcurrentCallsBench(report, single); });
  report.Note("load average (1, 5 min) before: " + loadBefore + ", after: " + LoadAverage() + " on " +
              std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs");
  report.Print();
  return 0;
}
