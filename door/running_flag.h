#pragma once
// Marks a handler as running for the length of a scope, so that it is never entered
// again from inside itself; cleared however the scope ends.

namespace quorlin {

class RunningFlag {
 public:
  explicit RunningFlag(bool& running) : running_(running) { running_ = true; }
  ~RunningFlag() { running_ = false; }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  bool& running_;
};

}  // namespace quorlin
