// Figures 11: what the caller and the board wait for when a call ends badly. The
// caller leaves while lrzsz's sender runs: the time until the door and every process
// of the download are gone. The board ends the call while the system log is full:
// the time until the caller's line is closed and until the door has ended. Each round
// takes the median of several calls; the door alone is measured (the floor downloads
// nothing and keeps no record).
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "doubles/process_state.h"
#include "exe/syslog_listener.h"
#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr int kCallsPerRound = 5;
constexpr int kDownloadsPerRound = 3;  // each sits through the door's pause after the save
constexpr int kEndTimeoutMs = 10000;
const std::string kDownloadStarts = "Preparing ZModem Download of QUORLIN.LOG\r\n";

using testing::ChildPids;
using testing::CommandOf;

std::vector<pid_t> DescendantsOf(pid_t pid) {
  std::vector<pid_t> all;
  for (const pid_t child : ChildPids(pid)) {
    all.push_back(child);
    for (const pid_t below : DescendantsOf(child)) all.push_back(below);
  }
  return all;
}

// The download command's processes once lrzsz's sender runs among them; empty when it
// does not within the time given.
std::vector<pid_t> DownloadProcesses(pid_t door, int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1000000;
  while (NowNs() < deadline) {
    const std::vector<pid_t> processes = DescendantsOf(door);
    for (const pid_t pid : processes) {
      const std::string command = CommandOf(pid);
      if (command == "sz" || command == "lsz") return processes;
    }
    SleepMs(1);
  }
  return {};
}

// Waits until every process has ended; false when one is still there after the time.
bool AllEnded(const std::vector<int>& pidFds, int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1000000;
  for (const int pidFd : pidFds) {
    pollfd watch{pidFd, POLLIN, 0};
    const int64_t left = (deadline - NowNs()) / 1000000;
    if (left <= 0 || poll(&watch, 1, int(left)) != 1) return false;
  }
  return true;
}

// From the first prompt: a one-line message saved and the log's download accepted.
bool StartTheDownload(DoorProcess& door) {
  return door.ReadUntil(kFirstPrompt) && door.Type("mine") && door.Key('\r', " 2: ") &&
         door.Key('\r', "<Q>uit: ") && door.Key('s', " Done!") && door.ReadUntil("(Y/n): ") &&
         door.Key('y', kDownloadStarts);
}

enum class Leaving { kCallerHangsUp, kBoardSendsHangup };

// Milliseconds from the caller's leaving to the door and the sender both gone.
double LeavingADownloadMs(const Program& program, const DoorFolder& folder, Leaving leaving) {
  CallerLine line(LineKind::kStdioSocketpair);
  const std::string path = std::filesystem::path(program.path).parent_path().string() + ":/usr/bin:/bin";
  DoorProcess door(program, folder.Path(), line, false, {}, {"PATH=" + path});
  if (!StartTheDownload(door)) return NAN;
  const std::vector<pid_t> download = DownloadProcesses(door.Pid(), kEndTimeoutMs);
  std::vector<int> pidFds;
  for (const pid_t pid : download) {
    const int pidFd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) pidFds.push_back(pidFd);
  }
  const int64_t left = NowNs();
  if (leaving == Leaving::kCallerHangsUp) {
    line.HangUp();
  } else {
    kill(door.Pid(), SIGHUP);  // the board keeps the line open
  }
  const bool doorEnded = door.WaitForExitNs(kEndTimeoutMs, left) >= 0;
  const bool downloadEnded = !download.empty() && AllEnded(pidFds, kEndTimeoutMs);
  const int64_t ns = NowNs() - left;
  for (const int pidFd : pidFds) close(pidFd);
  return doorEnded && downloadEnded ? double(ns) / 1e6 : NAN;
}

// Milliseconds from the board's SIGTERM in message entry until the caller's line is
// closed (first) and until the door has ended (second), the record going to the log
// socket at socketPath.
std::pair<double, double> EndingWithTheLogMs(const Program& program, const DoorFolder& folder,
                                             const std::string& socketPath) {
  const std::pair<double, double> failed{NAN, NAN};
  CallerLine line(LineKind::kStdioSocketpair);
  DoorProcess door(program, folder.Path(), line, false, {}, {"QUORLIN_SYSLOG_SOCKET=" + socketPath});
  if (!door.ReadUntil(kFirstPrompt) || !door.Type("mine") || !door.WaitUntilWaiting()) return failed;
  const int64_t signalled = NowNs();
  kill(door.Pid(), SIGTERM);
  int64_t closedNs = -1;
  for (char block[4096];;) {
    pollfd watch{line.CallerReadFd(), POLLIN, 0};
    if (poll(&watch, 1, kEndTimeoutMs) != 1) return failed;
    if (read(line.CallerReadFd(), block, sizeof block) <= 0) break;
  }
  closedNs = NowNs() - signalled;
  const int64_t endedNs = door.WaitForExitNs(kEndTimeoutMs, signalled);
  if (endedNs < 0) return failed;
  return {double(closedNs) / 1e6, double(endedNs) / 1e6};
}

}  // namespace

void RunLeavingBench(Report& report, const Programs& programs) {
  DoorFolder folder;
  std::ofstream(folder.Path() + "/Quorlin.Log", std::ios::binary) << "earlier records\r\n";
  struct Kind {
    const char* id;
    Leaving leaving;
    const char* title;
  } kinds[] = {{"11a", Leaving::kCallerHangsUp, "the caller hangs up under a download: door and sender gone"},
               {"11b", Leaving::kBoardSendsHangup, "SIGHUP under a download, line kept open: door and sender gone"}};
  for (const Kind& kind : kinds) {
    Figure& figure = report.Add(Figure(kind.id, std::string(kind.title) + ", median of " +
                                                    std::to_string(kDownloadsPerRound), "ms", 1, Goal::AtMost(2000, "≤ 2 s")));
    figure.Note("lrzsz's sender waits for a receiver that never answers; stdio socketpair");
    for (int round = 0; round < Rounds(); ++round) {
      for (const Program& door : programs.doors) {
        std::vector<double> times;
        for (int call = 0; call < kDownloadsPerRound; ++call) {
          times.push_back(LeavingADownloadMs(door, folder, kind.leaving));
        }
        figure.Add(door.label, Median(times));
      }
    }
  }

  // The floor of these two is the same door with a log that has room.
  const std::string roomy = folder.Path() + "/roomy.sock", full = folder.Path() + "/full.sock";
  const testing::SyslogListener roomyLog(roomy), fullLog(full);
  if (!roomyLog.Bound() || !fullLog.Bound() || !testing::FillDatagramQueue(full)) {
    report.Note("11c, 11d: failed: no log sockets");
    return;
  }
  Figure& closed = report.Add(Figure("11c", "SIGTERM to the caller's line closed, the system log full, median of " +
                                                std::to_string(kCallsPerRound),
                                     "ms", 2, Goal::AtMost(10, "≤ 10 ms: the caller never waits for the log")));
  Figure& ended = report.Add(Figure("11d", "SIGTERM to exit, the system log full, median of " +
                                               std::to_string(kCallsPerRound),
                                    "ms", 2, Goal::AtMost(110, "≤ 110 ms: the record's 100 ms bound, then the end")));
  for (Figure* figure : {&closed, &ended}) figure->Note("the floor is the same door with a log that has room");
  for (int round = 0; round < Rounds(); ++round) {
    // The floor first (the door as built now, its log with room), then each door with the full log.
    const auto medians = [&](const Program& door, const std::string& socketPath) {
      std::vector<double> lineClosed, exited;
      for (int call = 0; call < kCallsPerRound; ++call) {
        const auto [lineMs, exitMs] = EndingWithTheLogMs(door, folder, socketPath);
        lineClosed.push_back(lineMs);
        exited.push_back(exitMs);
        roomyLog.Datagrams();  // room again for the next call
      }
      return std::pair{Median(lineClosed), Median(exited)};
    };
    const auto [floorClosed, floorEnded] = medians(programs.doors.back(), roomy);
    closed.Add("floor", floorClosed);
    ended.Add("floor", floorEnded);
    for (const Program& door : programs.doors) {
      const auto [lineClosed, exited] = medians(door, full);
      closed.Add(door.label, lineClosed);
      ended.Add(door.label, exited);
    }
  }
}

}  // namespace quorlin::bench
