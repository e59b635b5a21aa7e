#pragma once
// One program the door runs, from its start to its end. It starts through the exec
// step (quorlin-exec, beside the door's other helpers) in a process group of its
// own: the kernel kills it when the door dies however the door dies, and the door
// can end it, and whatever it started in its group, at once.
#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace quorlin {

// What the child's descriptors become before its program starts: the ones placed,
// and every other one above standard error closed.
class ChildDescriptors {
 public:
  ChildDescriptors();
  ~ChildDescriptors();
  ChildDescriptors(const ChildDescriptors&) = delete;
  ChildDescriptors& operator=(const ChildDescriptors&) = delete;

  // Puts what fd is now on the child's target, from a copy above 2, so that placing
  // one descriptor never overwrites another still to be placed (an output on 0).
  bool Place(int fd, int target);
  void PlaceNull(int target, int flags);
  void Copy(int from, int target);
  // The last action: everything from lowest on is closed in the child.
  void CloseFrom(int lowest);
  const posix_spawn_file_actions_t* Get() const { return &actions_; }
  // Once the child has its own: a copy left open here would keep a relay from
  // seeing the child's end close.
  void CloseCopies() { copies_.clear(); }

 private:
  posix_spawn_file_actions_t actions_;
  std::vector<UniqueFd> copies_;
};

// The texts as an argv or environment: pointers into them, with the null at the end.
std::vector<char*> NullTerminated(const std::vector<std::string>& texts);

// The exec step's path: in lib/quorlin beside the door's program, or under it; empty
// when it is not there (children then start without it, in the door's own group).
const std::string& ExecStepPath();

class RunningChild {
 public:
  RunningChild() = default;
  // A child still running when its owner goes is ended first.
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // Starts arguments (the program first, looked up on the PATH when it holds no
  // slash) with the descriptors and environment given. terminal is the child's
  // standard input when the door may hand it the terminal's foreground, else -1.
  // False, with the reason, when the program cannot be run.
  bool Start(const std::vector<std::string>& arguments, char* const* environment, ChildDescriptors& descriptors,
             int terminal, std::string& reason);
  // Readable once the child has ended; -1 where the system gives no such descriptor
  // (then HasEnded is to be asked now and then).
  int EndDescriptor() const { return endDescriptor_.Get(); }
  // True once the child has ended; it is then reaped by Wait at once.
  bool HasEnded();
  // Waits for the child's end; its wait status, or nothing when it cannot be waited for.
  std::optional<int> Wait();
  // Ends the child's process group: SIGTERM, then SIGKILL to whatever is left after
  // graceMs; the child's wait status once it is reaped.
  std::optional<int> End(int64_t graceMs);

 private:
  std::optional<int> Reap();
  void Signal(int number);
  void TakeForegroundBack();

  pid_t pid_ = -1;
  bool ownGroup_ = false;
  int foregroundTerminal_ = -1;  // the terminal whose foreground the child has
  bool reaped_ = false;
  std::optional<int> status_;    // once reaped, when it could be waited for
  UniqueFd endDescriptor_;
};

}  // namespace quorlin
