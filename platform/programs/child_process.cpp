#include "platform/programs/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/helper_places.h"

namespace quorlin {
namespace {

constexpr const char* kExecStepName = "quorlin-exec";
// Where the exec step reports a program it cannot run; the door's other descriptors
// above it are closed in the child.
constexpr int kReportDescriptor = 3;
// Where no descriptor tells of the child's end, how often the door looks.
constexpr int kEndLookMs = 10;

// How a child starts, whatever the door's own signal state: every signal at its
// default disposition (the door ignores SIGPIPE, and the keyboard's signals while
// the shell runs) and none blocked; in a process group of its own when asked.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool ownGroup) {
    posix_spawnattr_init(&attributes_);
    sigset_t every, none;
    sigfillset(&every);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes_, &every);
    posix_spawnattr_setsigmask(&attributes_, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
      posix_spawnattr_setpgroup(&attributes_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes_, flags);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* Get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

std::string FindExecStep() {
  for (const std::string& place : HelperPlaces()) {
    std::string path = place + kExecStepName;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The errno the exec step reported, or 0 once the program runs (the report
// descriptor closed on its exec).
int ReportedError(int reportFd) {
  int error = 0;
  ssize_t got;
  do {
    got = read(reportFd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

int64_t MonotonicNowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The terminal's foreground goes back to the door's group; the door is in the
// background until then, so SIGTTOU must not stop it.
void ForegroundToDoor(int terminal) {
  sigset_t terminalOutput, before;
  sigemptyset(&terminalOutput);
  sigaddset(&terminalOutput, SIGTTOU);
  sigprocmask(SIG_BLOCK, &terminalOutput, &before);
  tcsetpgrp(terminal, getpgrp());
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

ChildDescriptors::ChildDescriptors() { posix_spawn_file_actions_init(&actions_); }
ChildDescriptors::~ChildDescriptors() { posix_spawn_file_actions_destroy(&actions_); }

bool ChildDescriptors::Place(int fd, int target) {
  UniqueFd copy(fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!copy) return false;
  const bool added = posix_spawn_file_actions_adddup2(&actions_, copy.Get(), target) == 0;
  copies_.push_back(std::move(copy));
  return added;
}

void ChildDescriptors::PlaceNull(int target, int flags) {
  posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0);
}

void ChildDescriptors::Copy(int from, int target) { posix_spawn_file_actions_adddup2(&actions_, from, target); }

void ChildDescriptors::CloseFrom(int lowest) { posix_spawn_file_actions_addclosefrom_np(&actions_, lowest); }

std::vector<char*> NullTerminated(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

const std::string& ExecStepPath() {
  static const std::string path = FindExecStep();
  return path;
}

RunningChild::~RunningChild() {
  if (pid_ > 0 && !reaped_) End(0);
}

bool RunningChild::Start(const std::vector<std::string>& arguments, char* const* environment,
                         ChildDescriptors& descriptors, int terminal, std::string& reason) {
  const std::string& step = ExecStepPath();
  ownGroup_ = !step.empty();
  // The child may take the terminal's foreground only where the door has it.
  const bool foreground = ownGroup_ && terminal >= 0 && tcgetpgrp(terminal) == getpgrp();
  std::vector<std::string> commandLine;
  int pipeEnds[2] = {-1, -1};
  if (ownGroup_) {
    commandLine = {step, std::to_string(getpid()), foreground ? "1" : "0"};
    if (pipe2(pipeEnds, O_CLOEXEC) != 0 || !descriptors.Place(pipeEnds[1], kReportDescriptor)) {
      reason = "cannot start " + arguments[0] + ": " + std::strerror(errno);
      if (pipeEnds[0] >= 0) close(pipeEnds[0]);
      if (pipeEnds[1] >= 0) close(pipeEnds[1]);
      return false;
    }
    descriptors.CloseFrom(kReportDescriptor + 1);
  } else {
    descriptors.CloseFrom(kReportDescriptor);
  }
  const UniqueFd reportRead(pipeEnds[0]);
  UniqueFd reportWrite(pipeEnds[1]);
  commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
  const std::vector<char*> argv = NullTerminated(commandLine);
  const SpawnAttributes attributes(ownGroup_);
  const int error = posix_spawnp(&pid_, argv[0], descriptors.Get(), attributes.Get(), argv.data(), environment);
  descriptors.CloseCopies();
  reportWrite.Reset();
  if (error != 0) {
    pid_ = -1;
    reason = "cannot start " + commandLine[0] + ": " + std::strerror(error);
    return false;
  }
  if (const int reported = reportRead ? ReportedError(reportRead.Get()) : 0; reported != 0) {
    Reap();
    reason = "cannot start " + arguments[0] + ": " + std::strerror(reported);
    return false;
  }
  if (foreground) foregroundTerminal_ = terminal;
  endDescriptor_.Reset(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  return true;
}

bool RunningChild::HasEnded() {
  if (reaped_) return true;
  siginfo_t information{};
  // Not reaped yet: the ended child keeps its process group's number taken, so that
  // what it left in the group can still be ended by that number.
  int result;
  do {
    result = waitid(P_PID, id_t(pid_), &information, WEXITED | WNOHANG | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  return result < 0 || information.si_pid == pid_;
}

std::optional<int> RunningChild::Wait() {
  if (reaped_) return status_;
  siginfo_t information{};
  while (waitid(P_PID, id_t(pid_), &information, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  // Whatever the child left running in its group (a program it started in the
  // background) does not outlive it.
  Signal(SIGKILL);
  return Reap();
}

std::optional<int> RunningChild::End(int64_t graceMs) {
  if (reaped_) return status_;
  Signal(SIGTERM);
  const int64_t deadline = MonotonicNowMs() + graceMs;
  while (!HasEnded()) {
    const int64_t left = deadline - MonotonicNowMs();
    if (left <= 0) break;
    pollfd watch{endDescriptor_.Get(), POLLIN, 0};
    poll(&watch, endDescriptor_ ? 1 : 0, int(endDescriptor_ ? left : std::min<int64_t>(left, kEndLookMs)));
  }
  Signal(SIGKILL);
  return Reap();
}

std::optional<int> RunningChild::Reap() {
  int raw = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &raw, 0);
  } while (got < 0 && errno == EINTR);
  reaped_ = true;
  if (got == pid_) status_ = raw;
  TakeForegroundBack();
  endDescriptor_.Reset();
  return status_;
}

void RunningChild::Signal(int number) {
  if (pid_ > 0 && !reaped_) kill(ownGroup_ ? -pid_ : pid_, number);
}

void RunningChild::TakeForegroundBack() {
  if (foregroundTerminal_ < 0) return;
  ForegroundToDoor(foregroundTerminal_);
  foregroundTerminal_ = -1;
}

}  // namespace quorlin
