#pragma once
// The sysop console of the call: headless until the door knows who is on standard
// input and output, then the one the platform chose, once.
#include <string>
#include <vector>

#include "door/door_platform.h"

namespace quorlin {

class ConsoleChoice {
 public:
  explicit ConsoleChoice(Platform::ConsoleChooser& chooser) : chooser_(chooser) {}
  ConsoleChoice(const ConsoleChoice&) = delete;
  ConsoleChoice& operator=(const ConsoleChoice&) = delete;

  void Choose(Platform::CallerOnStdio callerOnStdio) {
    if (chosen_) return;
    chosen_ = true;
    console_ = &chooser_.Choose(callerOnStdio);
  }
  SysopConsole& Console() { return *console_; }
  // A start-up failure or a warning, also for standard error.
  void Report(const std::vector<std::string>& lines) { chooser_.Report(lines); }
  std::string NoLocalScreenReason() const { return chooser_.NoLocalScreenReason(); }

 private:
  Platform::ConsoleChooser& chooser_;
  HeadlessConsole headless_;
  SysopConsole* console_ = &headless_;
  bool chosen_ = false;
};

}  // namespace quorlin
