#pragma once
// Two consoles as one: the sysop's terminal and the node's monitor socket. Both show
// the screen and both give keys; the terminal alone is handed to a program such as
// the shell. Their wait descriptors are watched through one epoll set of the pair's.
#include "platform/console/sysop_console.h"
#include "platform/posix/unique_fd.h"

namespace quorlin {

class PairedConsole : public SysopConsole {
 public:
  // terminal shows the screen where the sysop sits; monitor offers it elsewhere.
  // Both outlive the pair.
  PairedConsole(SysopConsole& terminal, SysopConsole& monitor);

  bool Present() const override { return terminal_.Present(); }
  void Show(const LocalScreen& screen) override;
  void Release() override { terminal_.Release(); }
  void Reclaim(const LocalScreen& screen) override;
  void Finish(const LocalScreen& screen) override;
  void Describe(const NodeSummary& summary) override;

  // The terminal's keys come first: the sysop sitting at it is the nearer one.
  std::optional<std::string> ReadKey() override;
  // Without a set of its own (the system refused one), the terminal's keys still wake it.
  int WaitDescriptor() const override { return events_ ? events_.Get() : terminal_.WaitDescriptor(); }
  void AfterWait(bool mayHaveInput) override;

 private:
  struct Watched {
    SysopConsole* console;
    int descriptor = -1;  // as last added to the set
  };
  // Brings the set up to date with what each console watches now (the monitor's
  // descriptor comes once its socket is offered).
  void WatchDescriptors();

  SysopConsole& terminal_;
  SysopConsole& monitor_;
  UniqueFd events_;
  Watched watched_[2];
};

}  // namespace quorlin
