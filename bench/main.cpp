// Runs every benchmark of the door and prints one table: each figure over its rounds
// for the floor door and each door measured, beside its goal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// QUORLIN_BENCH_ONLY="2 4" runs the groups of those numbers alone.
bool Chosen(const char* what) {
  const char* only = std::getenv("QUORLIN_BENCH_ONLY");
  if (only == nullptr || *only == 0) return true;
  const std::string number = std::string(what).substr(std::string(what).find('(') + 1);
  const std::string group = number.substr(0, number.find_first_of(",)"));
  const std::string list = " " + std::string(only) + " ";
  return list.find(" " + group + " ") != std::string::npos;
}

double OneMinuteLoad() { return std::atof(LoadAverage().c_str()); }

// Each group's figures are read beside the load the machine had while they were
// taken; a group taken on an overloaded machine is worth taking again alone.
void Run(quorlin::bench::Report& report, const char* what, const std::function<void()>& bench) {
  if (!Chosen(what)) return;
  std::fprintf(stderr, "bench: %s\n", what);
  const std::string loadBefore = LoadAverage();
  try {
    bench();
  } catch (const std::exception& error) {
    report.Note(std::string(what) + ": " + error.what());
  }
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  const bool overloaded = OneMinuteLoad() > double(cpus);
  report.Note(std::string(what) + ": load average (1, 5 min) " + loadBefore + " before, " + LoadAverage() + " after" +
              (overloaded ? "; more runnable than CPUs: take it again (QUORLIN_BENCH_ONLY)" : ""));
}

}  // namespace

int main() {
  using namespace quorlin::bench;
  KeepStandardDescriptorsTaken();
  signal(SIGPIPE, SIG_IGN);
  const Programs programs = ProgramsToMeasure();
  Report report;
  const std::string loadBefore = LoadAverage();
  Run(report, "start-up (1)", [&] { RunStartupBench(report, programs); });
  Run(report, "memory and whole calls (2)", [&] { RunMemoryBench(report, programs); });
  Run(report, "idle key wait (3)", [&] { RunIdleBench(report, programs); });
  Run(report, "echoed keys (4, 5, 6)", [&] { RunKeyBench(report, programs); });
  Run(report, "hangup (7)", [&] { RunHangupBench(report, programs); });
  Run(report, "64 KiB paste (8)", [&] { RunPasteBench(report, programs); });
  Run(report, "listing (9)", [&] { RunListingBench(report, programs); });
  Run(report, "record append (10)", [&] { RunRecordAppendBench(report); });
  Run(report, "a call that ends badly (11)", [&] { RunLeavingBench(report, programs); });
  for (const Program& program : programs.All()) report.Note(program.label + ": " + program.path);
  report.Note(std::to_string(Rounds()) + " rounds; the ratio to the floor is taken within each round");
  report.Note(kKitLabel + ": an echo door built on a door kit, Release, measured on another machine beside its own "
              "floor; fixed numbers, never run here");
  report.Note("load average (1, 5 min) before: " + loadBefore + ", after: " + LoadAverage() + " on " +
              std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs");
  report.Print();
  return 0;
}
