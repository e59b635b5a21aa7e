#include "platform/monitoring/monitored_console.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/monitoring/packets.h"
#include "platform/posix/system_paths.h"
#include "platform/time/clock.h"
#include "platform/time/signals.h"
#include "platform/time/wait.h"

namespace quorlin {
namespace {

constexpr char kAltD[] = {'\0', 32};

UniqueFd SpareDescriptor() { return UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC)); }

}  // namespace

// Named at the offer (NodeSocketName(getpid())): the start-up asks the system for
// nothing the caller's first byte does not need.
MonitoredConsole::MonitoredConsole(Clock& clock, Warning warning) : MonitoredConsole(clock, "", std::move(warning)) {}

MonitoredConsole::MonitoredConsole(Clock& clock, std::string socketName, Warning warning)
    : clock_(clock), socketName_(std::move(socketName)), warning_(std::move(warning)) {}

MonitoredConsole::~MonitoredConsole() {
  if (events_) WakesBySignal(events_.Get(), false);
}

std::string MonitoredConsole::ClockTime() {
  const LocalDateTime now = clock_.Now();
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", now.hour, now.minute);
  return text;
}

void MonitoredConsole::Describe(const NodeSummary& summary) {
  summary_ = summary;
  described_ = true;
}

void MonitoredConsole::Offer() {
  offerTried_ = true;
  directory_ = WorkingDirectory();
  std::string reason;
  if (socketName_.empty()) socketName_ = NodeSocketName(getpid());
  listener_ = ListenOnNodeSocket(socketName_, reason);
  if (listener_) {
    events_.Reset(epoll_create1(EPOLL_CLOEXEC));
    spare_ = SpareDescriptor();
    listenerSignals_ = WakeOnInput(listener_.Get());
    // A monitor that came before the signal was set finds the door at its next look.
    servedSinceWait_ = false;
  }
  if (listener_ && (!events_ || !Watch(EPOLL_CTL_ADD, listener_.Get(), EPOLLIN))) {
    reason = "epoll: the system refused";
    listener_.Reset();
  }
  if (!listener_ && warning_) warning_("quorlin: no sysop monitor for this node: " + reason);
}

bool MonitoredConsole::Watch(int operation, int descriptor, uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = descriptor;
  return epoll_ctl(events_.Get(), operation, descriptor, &event) == 0;
}

void MonitoredConsole::Show(const LocalScreen& screen) {
  if (described_ && !offerTried_) Offer();
  Update(screen);
}

void MonitoredConsole::Update(const LocalScreen& screen) {
  shown_ = &screen;
  servedSinceWait_ = false;
  if (listenAgainMs_ != 0 && clock_.MonotonicMs() >= listenAgainMs_) {
    listenAgainMs_ = 0;
    Watch(EPOLL_CTL_ADD, listener_.Get(), EPOLLIN);
  }
  // While nothing but the listening socket is in the set, its signal wakes the wait,
  // which then need not poll the set (Show comes before every wait).
  if (events_) {
    const bool wakes = ListenerAloneSignals();
    if (wakes != wakesBySignal_) WakesBySignal(events_.Get(), wakes);
    wakesBySignal_ = wakes;
  }
  if (attached_ && !watchingForRoom_) SendScreen();
}

std::optional<std::string> MonitoredConsole::ReadKey() {
  if (keys_.empty() && listener_ && TimeToServe()) ServeEvents();
  if (keys_.empty()) return std::nullopt;
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void MonitoredConsole::AfterWait(bool mayHaveInput) {
  if (TakeInputSignal()) mayHaveInput = true;
  if (mayHaveInput) return;
  // The wait has just looked: nothing waits on the socket.
  servedSinceWait_ = true;
  if (!ListenerAloneSignals()) lastServedMs_ = clock_.MonotonicMs();
}

bool MonitoredConsole::TimeToServe() {
  // While the listening socket alone is watched and a connection to it raises a
  // signal, it is looked at again only once one came.
  if (servedSinceWait_ && ListenerAloneSignals() && !InputSignalWaiting()) return false;
  const int64_t nowMs = clock_.MonotonicMs();
  if (servedSinceWait_ && nowMs - lastServedMs_ < kServeIntervalMs) return false;
  servedSinceWait_ = true;
  lastServedMs_ = nowMs;
  return true;
}

void MonitoredConsole::ServeEvents() {
  epoll_event ready[kMaxPending + 2];
  const int count = epoll_wait(events_.Get(), ready, int(std::size(ready)), 0);
  for (int index = 0; index < count; ++index) {
    const int descriptor = ready[index].data.fd;
    const auto isIt = [descriptor](const UniqueFd& pending) { return pending.Get() == descriptor; };
    if (descriptor == listener_.Get()) {
      AcceptConnections();
    } else if (attached_ && descriptor == attached_.Get()) {
      if ((ready[index].events & EPOLLOUT) != 0 && watchingForRoom_) {
        WatchForRoom(false);
        SendScreen();
      }
      if (attached_ && (ready[index].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) ServeAttached();
    } else if (std::any_of(pending_.begin(), pending_.end(), isIt)) {
      ServePending(descriptor);
    }
  }
}

void MonitoredConsole::AcceptConnections() {
  for (;;) {
    UniqueFd connection(accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection && (errno == EMFILE || errno == ENFILE) && spare_) {
      // Out of descriptors: the spare one makes room to take the connection and drop
      // it, or the waiting connection would wake every wait at once.
      // (accept reports EMFILE whether or not a connection waits.)
      spare_.Reset();
      const UniqueFd refused(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      spare_ = SpareDescriptor();
      if (!refused) return;
      continue;
    }
    if (!connection && (errno == EMFILE || errno == ENFILE)) {
      // No spare either: stop listening for a while rather than wake at once.
      epoll_ctl(events_.Get(), EPOLL_CTL_DEL, listener_.Get(), nullptr);
      listenAgainMs_ = clock_.MonotonicMs() + kListenPauseMs;
      return;
    }
    if (!connection) return;  // EAGAIN: all taken
    if (!PeerIsTrusted(connection.Get())) {
      Send(connection.Get(), EncodeMessage(MonitorMessage::kRefused, "This node is shown only to its own user."));
      continue;
    }
    if (pending_.size() == kMaxPending) Forget(pending_.front().Get());  // the oldest has said nothing yet
    if (!Watch(EPOLL_CTL_ADD, connection.Get(), EPOLLIN)) continue;
    pending_.push_back(std::move(connection));
  }
}

void MonitoredConsole::ServePending(int connection) {
  std::string message;
  if (ReceivePacket(connection, message) == Received::kNothing) return;
  const std::optional<MonitorMessage> kind = MessageKind(message);
  if (kind == MonitorMessage::kAttach && !attached_) {
    const auto found = std::find_if(pending_.begin(), pending_.end(),
                                    [connection](const UniqueFd& pending) { return pending.Get() == connection; });
    UniqueFd taken = std::move(*found);
    pending_.erase(found);
    Attach(std::move(taken), MessageBody(message));
    return;
  }
  if (kind == MonitorMessage::kAttach) {
    Send(connection, EncodeMessage(MonitorMessage::kBusy, holder_));
  } else if (kind == MonitorMessage::kQuery) {
    Send(connection, EncodeReport({summary_, directory_, holder_}));
  }
  Forget(connection);
}

void MonitoredConsole::Attach(UniqueFd connection, std::string_view who) {
  attached_ = std::move(connection);
  const std::string name = ShowableText(who);
  holder_ = (name.empty() ? "a monitor" : name) + ", process " + std::to_string(PeerProcess(attached_.Get())) +
            ", since " + ClockTime();
  if (!sent_) sent_ = std::make_unique<SentScreen>();
  sent_->valid = false;
  if (shown_ != nullptr) SendScreen();
}

void MonitoredConsole::ServeAttached() {
  const Received end = TakeWaitingPackets(attached_.Get(), kMaxMessagesPerRead, [this](const std::string& message) {
    if (std::optional<std::string> key = DecodeKey(message)) TakeKey(*key);
  });
  if (end == Received::kClosed) Detach();  // the monitor went; the call goes on headless
}

void MonitoredConsole::TakeKey(const std::string& key) {
  if (key == std::string(kAltD, 2)) {
    Send(attached_.Get(), EncodeMessage(MonitorMessage::kNotice,
                                  "Alt-D is not offered through the monitor: you have a shell of your own."));
    return;
  }
  if (keys_.size() < kMaxKeys) keys_.push_back(key);
}

void MonitoredConsole::Detach() {
  if (!attached_) return;
  epoll_ctl(events_.Get(), EPOLL_CTL_DEL, attached_.Get(), nullptr);
  attached_.Reset();
  holder_.clear();
  watchingForRoom_ = false;
}

void MonitoredConsole::SendScreen() {
  if (shown_ == nullptr || !sent_) return;
  const std::string message = EncodeScreenChanges(*shown_, *sent_);
  if (message.empty()) return;
  const ssize_t sent = send(attached_.Get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent == ssize_t(message.size())) return;
  if (sent < 0 && (errno == EAGAIN || errno == ENOBUFS)) {
    // The monitor is behind: what it missed goes once it has room, all rows at once.
    sent_->valid = false;
    WatchForRoom(true);
    return;
  }
  Detach();
}

bool MonitoredConsole::Send(int connection, const std::string& message) {
  return send(connection, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(message.size());
}

void MonitoredConsole::WatchForRoom(bool watch) {
  Watch(EPOLL_CTL_MOD, attached_.Get(), EPOLLIN | (watch ? EPOLLOUT : 0u));
  watchingForRoom_ = watch;
}

void MonitoredConsole::Forget(int connection) {
  epoll_ctl(events_.Get(), EPOLL_CTL_DEL, connection, nullptr);
  std::erase_if(pending_, [connection](const UniqueFd& pending) { return pending.Get() == connection; });
}

}  // namespace quorlin
