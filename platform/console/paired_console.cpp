/*
 * Passes each call on to the terminal and then the monitor, and joins their wait descriptors in
 * one epoll set. The set is brought up to date at construction and after each Show and Reclaim,
 * since a console's descriptor may change between them.
 */
#include "platform/console/paired_console.h"

#include <sys/epoll.h>

namespace quorlin {

PairedConsole::PairedConsole(SysopConsole& terminal, SysopConsole& monitor)
    : terminal_(terminal), monitor_(monitor), events_(epoll_create1(EPOLL_CLOEXEC)),
      watched_{{&terminal}, {&monitor}} {
  WatchDescriptors();
}

void PairedConsole::WatchDescriptors() {
  if (!events_) return;
  for (Watched& watched : watched_) {
    const int descriptor = watched.console->WaitDescriptor();
    if (descriptor == watched.descriptor) continue;
    if (watched.descriptor >= 0) epoll_ctl(events_.Get(), EPOLL_CTL_DEL, watched.descriptor, nullptr);
    // Stays -1 unless the add below succeeds, so a refused descriptor is tried again at the next
    // Show or Reclaim.
    watched.descriptor = -1;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = descriptor;
    if (descriptor >= 0 && epoll_ctl(events_.Get(), EPOLL_CTL_ADD, descriptor, &event) == 0) {
      watched.descriptor = descriptor;
    }
  }
}

void PairedConsole::Show(const LocalScreen& screen) {
  terminal_.Show(screen);
  monitor_.Show(screen);
  WatchDescriptors();
}

void PairedConsole::Reclaim(const LocalScreen& screen) {
  terminal_.Reclaim(screen);
  monitor_.Reclaim(screen);
  WatchDescriptors();
}

void PairedConsole::Finish(const LocalScreen& screen) {
  terminal_.Finish(screen);
  monitor_.Finish(screen);
}

void PairedConsole::Describe(const NodeSummary& summary) {
  terminal_.Describe(summary);
  monitor_.Describe(summary);
}

std::optional<std::string> PairedConsole::ReadKey() {
  // One key a call: the monitor is asked only when the terminal has none, so its keys wait while
  // the terminal's last.
  if (std::optional<std::string> key = terminal_.ReadKey()) return key;
  return monitor_.ReadKey();
}

void PairedConsole::AfterWait(bool mayHaveInput) {
  // The set says only that one of them may have keys; each looks for itself.
  terminal_.AfterWait(mayHaveInput);
  monitor_.AfterWait(mayHaveInput);
}

}  // namespace quorlin
