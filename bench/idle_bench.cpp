// Figures 3: what a door waiting for a key costs while nothing happens. The floor is
// nothing at all: no CPU and no wake-up.
#include <memory>

#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr int kIdleMs = 10000;
// The kit's wake-ups, measured elsewhere: 78 a second.
constexpr double kKitWakeUpsPerSecond = 78;

}  // namespace

void RunIdleBench(Report& report, const Programs& programs) {
  const std::string seconds = std::to_string(kIdleMs / 1000);
  Figure& cpu = report.Add(Figure("3a", "idle key wait: CPU over " + seconds + " s", "ms", 3,
                                  Goal::AtMost(0, "0 (nothing)")));
  Figure& wakeUps = report.Add(Figure("3b", "idle key wait: wake-ups over " + seconds + " s", "", 0,
                                      Goal::AtMost(0, "0 (nothing)")));
  cpu.FixFloor(0);
  wakeUps.FixFloor(0);
  wakeUps.AddReference({kKitLabel, kKitWakeUpsPerSecond * kIdleMs / 1000, NAN, ""});
  // A monitor started without -d finds every running door and asks each for its
  // summary: on a machine where one runs, its visits are counted here too.
  wakeUps.Note("a quorlin-monitor running on the machine wakes every node it asks; such visits count here");
  DoorFolder folder;
  for (int round = 0; round < Rounds(); ++round) {
    // The doors wait side by side through the same seconds.
    std::vector<std::unique_ptr<CallerLine>> lines;
    std::vector<std::unique_ptr<DoorProcess>> doors;
    std::vector<bool> ready;
    for (const Program& program : programs.doors) {
      lines.push_back(std::make_unique<CallerLine>(LineKind::kStdioSocketpair));
      doors.push_back(std::make_unique<DoorProcess>(program, folder.Path(), *lines.back()));
    }
    for (const auto& door : doors) ready.push_back(door->ReadUntil(kFirstPrompt) && door->WaitUntilWaiting());
    std::vector<int64_t> cpuBefore, switchesBefore;
    for (const auto& door : doors) {
      cpuBefore.push_back(ProcessCpuNs(door->Pid()));
      switchesBefore.push_back(VoluntarySwitches(door->Pid()));
    }
    SleepMs(kIdleMs);
    for (size_t at = 0; at < doors.size(); ++at) {
      const pid_t pid = doors[at]->Pid();
      const std::string& label = programs.doors[at].label;
      cpu.Add(label, ready[at] ? double(ProcessCpuNs(pid) - cpuBefore[at]) / 1e6 : NAN);
      wakeUps.Add(label, ready[at] ? double(VoluntarySwitches(pid) - switchesBefore[at]) : NAN);
    }
  }
}

}  // namespace quorlin::bench
