#include "platform/programs/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/line/line.h"
#include "platform/programs/child_path.h"
#include "platform/programs/child_process.h"
#include "platform/programs/child_relay.h"
#include "platform/time/signals.h"

namespace quorlin {
namespace {

constexpr const char* kDefaultShell = "/bin/sh";
// How often the door looks at the carrier while a child has the line.
constexpr int kCarrierLookMs = 1000;
// Where no descriptor tells of the child's end, how often the door looks.
constexpr int kEndLookMs = 20;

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

bool HungUp(short events) { return (events & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0; }

// Waits for the child's end. When the caller leaves first (a hangup or a signal
// that ends the call, the line hung up or its carrier gone), or the caller's time
// runs out, the child is ended.
std::optional<int> WaitWatchingTheCaller(RunningChild& child, Line* line, int64_t graceMs, const TimeIsUp& timeIsUp,
                                         ProgramOutcome& outcome) {
  SignalWakeWatch signalWake;
  const int lineFd = line != nullptr ? line->WaitDescriptor() : -1;
  for (;;) {
    if (child.HasEnded()) return child.Wait();
    // Only the line's hangup: what it has to read is the child's.
    pollfd watch[3] = {{child.EndDescriptor(), POLLIN, 0}, {signalWake.Descriptor(), POLLIN, 0},
                       {lineFd, POLLRDHUP, 0}};
    const int longest = child.EndDescriptor() >= 0 ? kCarrierLookMs : kEndLookMs;
    poll(watch, 3, signalWake.TimeoutMs(longest));
    signalWake.Woke(watch[1].revents);
    if (SignalPending() || HungUp(watch[2].revents) || (line != nullptr && !line->CarrierPresent())) {
      outcome.callerLeft = true;
      return child.End(graceMs);
    }
    if (timeIsUp && timeIsUp()) {
      outcome.timeUp = true;
      return child.End(graceMs);
    }
  }
}

// A program that failed as the caller left (a sender whose write met a line that had
// just closed) failed because they left, whether the door saw the hangup or the
// program's end first.
void NoteCallerWhoLeftAsItFailed(Line* line, ProgramOutcome& outcome) {
  if (!outcome.started || outcome.callerLeft || outcome.timeUp || outcome.exitStatus == 0 || line == nullptr) return;
  const int lineFd = line->WaitDescriptor();
  pollfd watch{lineFd, POLLRDHUP, 0};
  const bool hungUp = lineFd < 0 || (poll(&watch, 1, 0) > 0 && HungUp(watch.revents));
  outcome.callerLeft = SignalPending() || hungUp || !line->CarrierPresent();
}

// Starts arguments and waits for them with waitFor(child, outcome).
template <typename WaitFor>
ProgramOutcome StartAndWait(const std::vector<std::string>& arguments, char* const* environment,
                            ChildDescriptors& descriptors, int terminal, WaitFor waitFor) {
  ProgramOutcome outcome;
  // A call that is ending already starts nothing more.
  if (SignalPending()) {
    outcome.reason = "the call is ending";
    outcome.callerLeft = true;
    return outcome;
  }
  RunningChild child;
  if (!child.Start(arguments, environment, descriptors, terminal, outcome.reason)) return outcome;
  outcome.started = true;
  outcome.exitStatus = ExitStatus(waitFor(child, outcome));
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

ProgramOutcome SystemPrograms::RunShell(Line* callerLine) {
  const char* fromEnvironment = std::getenv("SHELL");
  const std::string shell =
      (fromEnvironment != nullptr && *fromEnvironment != '\0') ? fromEnvironment : kDefaultShell;
  KeyboardSignalsIgnored ignored;
  ChildDescriptors descriptors;
  // The shell's job control finds it in the terminal's foreground, as it expects.
  return StartAndWait({shell}, environ, descriptors, STDIN_FILENO,
                      [this, callerLine](RunningChild& child, ProgramOutcome& outcome) {
                        return WaitWatchingTheCaller(child, callerLine, endGraceMs_, {}, outcome);
                      });
}

ProgramOutcome SystemPrograms::RunOnLine(const std::string& commandLine, Line* line, bool sysopTerminalPresent,
                                         const TimeIsUp& timeIsUp) {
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
  const auto waitFor = [this, line, &timeIsUp](RunningChild& child, ProgramOutcome& outcome) {
    return WaitWatchingTheCaller(child, line, endGraceMs_, timeIsUp, outcome);
  };
  ChildDescriptors descriptors;
  const auto cannotPlace = [] { return CannotStart(kDefaultShell, errno); };
  if (line == nullptr) {
    place(descriptors, -1, -1);
    return StartAndWait(arguments, envp.data(), descriptors, -1, waitFor);
  }
  const ChildHandover handover = line->HandToChild();
  ProgramOutcome outcome;
  if (handover.NeedsRelay()) {
    // The line stays in the door's hands, modes and all, for the whole run.
    ChildRelay relay(*line);
    std::string reason;
    if (!relay.Open(reason)) return ProgramOutcome{false, -1, reason};
    if (!place(descriptors, relay.ChildEnd(), relay.ChildEnd())) return cannotPlace();
    outcome = StartAndWait(arguments, envp.data(), descriptors, -1,
                           [this, &relay, &timeIsUp](RunningChild& child, ProgramOutcome& running) {
                             return relay.RunUntilExit(child, endGraceMs_, timeIsUp, running.callerLeft,
                                                       running.timeUp);
                           });
  } else {
    if (!place(descriptors, handover.Input(), handover.Output())) return cannotPlace();
    // On a line that is the door's terminal the sender keeps its foreground, as the
    // door had it.
    outcome = StartAndWait(arguments, envp.data(), descriptors, handover.Input(), waitFor);
  }
  NoteCallerWhoLeftAsItFailed(line, outcome);
  return outcome;
}

}  // namespace quorlin
