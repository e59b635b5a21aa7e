#pragma once
// The sysop's side: the terminal that shows the local screen and the keyboard that
// reads the sysop's keys, always one console. Headless nodes have neither.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/screen/local_screen.h"

namespace quorlin {

// What a node tells a sysop who looks at it from elsewhere.
struct NodeSummary {
  std::string board;
  std::string caller;
  int minutesLeft = 0;
  int boardNode = 0;  // the board's node number; 0 when the board did not say
};

// Key texts: one character for an ordinary key; code 0 plus the PC scan code for an
// extended key (F1-F10 59-68, Home 71, Up 72, PgUp 73, Left 75, Right 77, End 79,
// Down 80, PgDn 81, Ins 82, Del 83, Alt-D 32).
class SysopConsole {
 public:
  virtual ~SysopConsole() = default;
  // True when a terminal shows the screen to a sysop sitting at it.
  virtual bool Present() const = 0;

  // Brings the terminal up to date with the screen (cheap when nothing changed).
  virtual void Show(const LocalScreen& screen) = 0;
  // Hands the terminal, in its original modes, to a program such as the shell, and
  // takes it back afterwards, redrawn from the screen.
  virtual void Release() = 0;
  virtual void Reclaim(const LocalScreen& screen) = 0;
  // Ends the terminal's use for good, leaving the last screen standing on it.
  virtual void Finish(const LocalScreen& screen) = 0;
  // The call as it stands, each time the status rows change.
  virtual void Describe(const NodeSummary&) {}

  // One waiting key, without waiting.
  virtual std::optional<std::string> ReadKey() = 0;
  // The descriptor a wait watches for keys; -1 when there is no keyboard.
  virtual int WaitDescriptor() const = 0;
  // After each wait: false when the wait found nothing to read on that descriptor.
  virtual void AfterWait(bool mayHaveInput) { (void)mayHaveInput; }
};

// No terminal and no keyboard: a headless node.
class HeadlessConsole : public SysopConsole {
 public:
  bool Present() const override { return false; }
  void Show(const LocalScreen&) override {}
  void Release() override {}
  void Reclaim(const LocalScreen&) override {}
  void Finish(const LocalScreen&) override {}
  std::optional<std::string> ReadKey() override { return std::nullopt; }
  int WaitDescriptor() const override { return -1; }
};

}  // namespace quorlin
