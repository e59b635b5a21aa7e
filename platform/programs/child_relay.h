#pragma once
// Carries a child program's bytes to and from a line it cannot be handed as it
// is (a telnet line): the child gets one end of a socketpair as its standard
// input and output, and the door moves the bytes through the line's own
// ReadAvailable and Write, so they are filtered with the line's running state.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorlin {

class Line;
class RunningChild;
class SignalWakeWatch;

class ChildRelay {
 public:
  explicit ChildRelay(Line& line);
  ~ChildRelay();
  ChildRelay(const ChildRelay&) = delete;
  ChildRelay& operator=(const ChildRelay&) = delete;

  // Makes the socketpair; false, with the system's reason, when it cannot.
  bool Open(std::string& reason);
  // The end the child uses as its standard input and output.
  int ChildEnd() const { return childEnd_; }
  // Relays until the child has ended and what it wrote has reached the line (unless
  // the caller leaves or the time runs out before it has); its
  // wait status, or nothing when it could not be waited for. When the caller leaves
  // first (the line lost, a hangup or a signal that ends the call), the child is
  // ended (SIGTERM, SIGKILL after graceMs) and callerLeft set; when timeIsUp says
  // the caller's time has run out, it is ended so and timeUp set.
  std::optional<int> RunUntilExit(RunningChild& child, int64_t graceMs, const std::function<bool()>& timeIsUp,
                                  bool& callerLeft, bool& timeUp);

 private:
  void WaitForTraffic(int endFd, SignalWakeWatch& signalWake);
  // Moves what the child wrote to the line, as far as the line takes it without
  // waiting: a caller who stops reading never holds the door in a write.
  void CarryFromChild();
  // True once everything the ended child wrote has reached the line, or never will.
  bool AllCarried() const;
  // Moves what the caller sent to the child, as far as the child takes it.
  void CarryToChild();
  // The caller is gone: nothing more is carried, and the child is to be ended.
  void LoseLine();

  Line& line_;
  int doorEnd_ = -1;
  int childEnd_ = -1;
  bool lineAlive_ = true;
  bool childReads_ = true;
  bool childWrites_ = true;
  std::string toChild_;
  std::string toLine_;  // what the child wrote that the line has not taken yet
};

}  // namespace quorlin
