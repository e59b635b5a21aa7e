#include "platform/programs/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/programs/child_path.h"
#include "platform/programs/child_relay.h"
#include "platform/line/line.h"

namespace quorlin {
namespace {

constexpr const char* kDefaultShell = "/bin/sh";
constexpr int kExecFailedStatus = 127;

// Everything below runs in the child between fork and exec: async-signal-safe only.

void ResetSignalsInChild() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int number = 1; number < NSIG; ++number) sigaction(number, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Moves fd onto target and keeps it open across exec.
void PlaceDescriptor(int fd, int target) {
  if (fd == target) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
  } else {
    dup2(fd, target);
  }
}

// Leaves 0, 1, 2 and the exec report pipe, which is moved to 3 and closes on exec.
// Returns where the report pipe is now.
int CloseOtherDescriptorsInChild(int reportFd) {
  constexpr int kReportTarget = 3;
  if (reportFd != kReportTarget) dup2(reportFd, kReportTarget);
  fcntl(kReportTarget, F_SETFD, FD_CLOEXEC);
  if (close_range(kReportTarget + 1, ~0U, 0) == 0) return kReportTarget;
  struct rlimit limit {};
  int highest = 1024;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    highest = static_cast<int>(limit.rlim_cur < 65536 ? limit.rlim_cur : 65536);
  }
  for (int fd = kReportTarget + 1; fd < highest; ++fd) close(fd);
  return kReportTarget;
}

[[noreturn]] void ExecInChild(const std::vector<char*>& argv, char* const* environment, int reportFd) {
  execvpe(argv[0], argv.data(), environment);
  const int error = errno;
  [[maybe_unused]] ssize_t ignored = write(reportFd, &error, sizeof error);
  _exit(kExecFailedStatus);
}

// Back in the parent.

std::optional<int> WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

// A child ended by a signal reports as a shell would: 128 plus the signal.
int ExitStatus(std::optional<int> status) {
  if (!status) return -1;
  if (WIFSIGNALED(*status)) return 128 + WTERMSIG(*status);
  return WEXITSTATUS(*status);
}

// The errno the child sent before its exec failed; 0 when the exec went through.
int ReadExecError(int reportFd) {
  int error = 0;
  ssize_t got;
  do {
    got = read(reportFd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

ProgramOutcome CannotStart(const std::string& program, int error) {
  ProgramOutcome outcome;
  outcome.reason = "cannot start " + program + ": " + std::strerror(error);
  return outcome;
}

std::vector<char*> NullTerminated(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Forks; the child sets itself up with prepareChild, which returns where the exec
// report pipe went, and execs argv with the given environment. waitForChild(pid)
// waits for it to end.
template <typename PrepareChild, typename WaitFor = std::optional<int> (*)(pid_t)>
ProgramOutcome ForkExecWait(const std::vector<std::string>& arguments, char* const* environment,
                            PrepareChild prepareChild, WaitFor waitForChild = WaitForChild) {
  const std::vector<char*> argv = NullTerminated(arguments);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return CannotStart(arguments[0], errno);
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return CannotStart(arguments[0], error);
  }
  if (pid == 0) {
    close(report[0]);
    ResetSignalsInChild();
    int reportFd = report[1];
    // Kept clear of 0, 1 and 2, which the child's set-up may replace.
    if (reportFd <= STDERR_FILENO) reportFd = fcntl(reportFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ExecInChild(argv, environment, prepareChild(reportFd));
  }
  close(report[1]);
  const int execError = ReadExecError(report[0]);
  close(report[0]);
  const int exitStatus = ExitStatus(waitForChild(pid));
  if (execError != 0) return CannotStart(arguments[0], execError);
  ProgramOutcome outcome;
  outcome.started = true;
  outcome.exitStatus = exitStatus;
  return outcome;
}

// The keyboard signals of the sysop terminal belong to the shell while it runs.
class KeyboardSignalsIgnored {
 public:
  KeyboardSignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &ignore, &saved[i]);
  }
  ~KeyboardSignalsIgnored() {
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &saved[i], nullptr);
  }
  KeyboardSignalsIgnored(const KeyboardSignalsIgnored&) = delete;
  KeyboardSignalsIgnored& operator=(const KeyboardSignalsIgnored&) = delete;

 private:
  static constexpr size_t kCount = 3;
  static constexpr int kSignals[kCount] = {SIGINT, SIGQUIT, SIGTSTP};
  struct sigaction saved[kCount] {};
};

}  // namespace

ProgramOutcome SystemPrograms::RunShell() {
  const char* fromEnvironment = std::getenv("SHELL");
  const std::string shell =
      (fromEnvironment != nullptr && *fromEnvironment != '\0') ? fromEnvironment : kDefaultShell;
  KeyboardSignalsIgnored ignored;
  return ForkExecWait({shell}, environ, [](int reportFd) { return reportFd; });
}

ProgramOutcome SystemPrograms::RunOnLine(const std::string& commandLine, Line* line,
                                         bool sysopTerminalPresent) {
  const std::vector<std::string> arguments = {kDefaultShell, "-c", commandLine};
  const std::vector<std::string> environment = EnvironmentWithSenderDirectory(environ, InstalledSenderDirectory());
  const std::vector<char*> envp = NullTerminated(environment);
  const auto prepare = [sysopTerminalPresent](int lineFd, int lineOutputFd) {
    return [=](int reportFd) {
      // Without a line (local mode) the child reads and writes nothing.
      const int input = lineFd >= 0 ? lineFd : open("/dev/null", O_RDWR);
      const int output = lineOutputFd >= 0 ? lineOutputFd : input;
      // The output first: a stdio line writes to 1 and reads from 0.
      if (output >= 0 && output != STDIN_FILENO) PlaceDescriptor(output, STDOUT_FILENO);
      if (input >= 0) PlaceDescriptor(input, STDIN_FILENO);
      if (output == STDIN_FILENO) PlaceDescriptor(output, STDOUT_FILENO);
      if (!sysopTerminalPresent) {
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) PlaceDescriptor(devNull, STDERR_FILENO);
      }
      return CloseOtherDescriptorsInChild(reportFd);
    };
  };
  if (line == nullptr) return ForkExecWait(arguments, envp.data(), prepare(-1, -1));
  const ChildHandover handover = line->HandToChild();
  if (handover.NeedsRelay()) {
    // The line stays in the door's hands, modes and all, for the whole run.
    ChildRelay relay(*line);
    std::string reason;
    if (!relay.Open(reason)) return ProgramOutcome{false, -1, reason};
    return ForkExecWait(arguments, envp.data(), prepare(relay.ChildEnd(), relay.ChildEnd()),
                        [&relay](pid_t pid) { return relay.RunUntilExit(pid); });
  }
  return ForkExecWait(arguments, envp.data(), prepare(handover.Input(), handover.Output()));
}

}  // namespace quorlin
