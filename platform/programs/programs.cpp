#include "platform/programs/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
#include "platform/posix/unique_fd.h"

namespace quorlin {
namespace {

constexpr const char* kDefaultShell = "/bin/sh";

// How a child starts, whatever the door's own signal state: every signal at its
// default disposition (the door ignores SIGPIPE, and the keyboard's signals while
// the shell runs) and none blocked.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t every, none;
    sigfillset(&every);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes_, &every);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* Get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// What the child's descriptors become before its program starts: the ones placed,
// and every other one above standard error closed.
class ChildDescriptors {
 public:
  ChildDescriptors() { posix_spawn_file_actions_init(&actions_); }
  ~ChildDescriptors() { posix_spawn_file_actions_destroy(&actions_); }
  ChildDescriptors(const ChildDescriptors&) = delete;
  ChildDescriptors& operator=(const ChildDescriptors&) = delete;

  // Puts what fd is now on the child's target, from a copy above 2, so that placing
  // one descriptor never overwrites another still to be placed (an output on 0).
  bool Place(int fd, int target) {
    UniqueFd copy(fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!copy) return false;
    const bool added = posix_spawn_file_actions_adddup2(&actions_, copy.Get(), target) == 0;
    copies_.push_back(std::move(copy));
    return added;
  }
  void PlaceNull(int target, int flags) { posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0); }
  void Copy(int from, int target) { posix_spawn_file_actions_adddup2(&actions_, from, target); }
  void CloseTheRest() { posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1); }
  const posix_spawn_file_actions_t* Get() const { return &actions_; }
  // Once the child has its own: a copy left open here would keep a relay from
  // seeing the child's end close.
  void CloseCopies() { copies_.clear(); }

 private:
  posix_spawn_file_actions_t actions_;
  std::vector<UniqueFd> copies_;
};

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

enum class Lookup { kAsGiven, kOnPath };

// Starts argv with the descriptors and environment given, and waits for it with
// waitForChild(pid). posix_spawn reports a program that cannot be executed by its
// errno, having reaped the child itself.
template <typename WaitFor = std::optional<int> (*)(pid_t)>
ProgramOutcome SpawnAndWait(const std::vector<std::string>& arguments, char* const* environment, Lookup lookup,
                            ChildDescriptors& descriptors, WaitFor waitForChild = WaitForChild) {
  const std::vector<char*> argv = NullTerminated(arguments);
  descriptors.CloseTheRest();
  const SpawnAttributes attributes;
  pid_t pid = -1;
  const int error = lookup == Lookup::kOnPath
                        ? posix_spawnp(&pid, argv[0], descriptors.Get(), attributes.Get(), argv.data(), environment)
                        : posix_spawn(&pid, argv[0], descriptors.Get(), attributes.Get(), argv.data(), environment);
  descriptors.CloseCopies();
  if (error != 0) return CannotStart(arguments[0], error);
  ProgramOutcome outcome;
  outcome.started = true;
  outcome.exitStatus = ExitStatus(waitForChild(pid));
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
  ChildDescriptors descriptors;
  return SpawnAndWait({shell}, environ, Lookup::kOnPath, descriptors);
}

ProgramOutcome SystemPrograms::RunOnLine(const std::string& commandLine, Line* line,
                                         bool sysopTerminalPresent) {
  const std::vector<std::string> arguments = {kDefaultShell, "-c", commandLine};
  const std::vector<std::string> environment = EnvironmentWithSenderDirectory(environ, InstalledSenderDirectory());
  const std::vector<char*> envp = NullTerminated(environment);
  // The line's input on 0 and output on 1 (its input both ways when it has one
  // descriptor); without a line (local mode) the child reads and writes nothing.
  const auto place = [sysopTerminalPresent](ChildDescriptors& descriptors, int input, int output) {
    if (output < 0) output = input;
    if (input < 0) {
      descriptors.PlaceNull(STDIN_FILENO, O_RDWR);
    } else if (!descriptors.Place(input, STDIN_FILENO)) {
      return false;
    }
    if (output < 0) {
      descriptors.Copy(STDIN_FILENO, STDOUT_FILENO);
    } else if (!descriptors.Place(output, STDOUT_FILENO)) {
      return false;
    }
    if (!sysopTerminalPresent) descriptors.PlaceNull(STDERR_FILENO, O_WRONLY);
    return true;
  };
  ChildDescriptors descriptors;
  const auto cannotPlace = [] { return CannotStart(kDefaultShell, errno); };
  if (line == nullptr) {
    place(descriptors, -1, -1);
    return SpawnAndWait(arguments, envp.data(), Lookup::kAsGiven, descriptors);
  }
  const ChildHandover handover = line->HandToChild();
  if (handover.NeedsRelay()) {
    // The line stays in the door's hands, modes and all, for the whole run.
    ChildRelay relay(*line);
    std::string reason;
    if (!relay.Open(reason)) return ProgramOutcome{false, -1, reason};
    if (!place(descriptors, relay.ChildEnd(), relay.ChildEnd())) return cannotPlace();
    return SpawnAndWait(arguments, envp.data(), Lookup::kAsGiven, descriptors,
                        [&relay](pid_t pid) { return relay.RunUntilExit(pid); });
  }
  if (!place(descriptors, handover.Input(), handover.Output())) return cannotPlace();
  return SpawnAndWait(arguments, envp.data(), Lookup::kAsGiven, descriptors);
}

}  // namespace quorlin
