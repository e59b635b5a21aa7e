#include "platform/monitoring/monitored_console.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

#include "platform/time/clock.h"

namespace quorlin {
namespace {

constexpr char kAltD[] = {'\0', 32};
constexpr int kOfferAttempts = 10;
constexpr useconds_t kOfferRetryUs = 1000;

std::string WorkingDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) != nullptr ? path : "";
}

std::string ClockTime() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

}  // namespace

MonitoredConsole::MonitoredConsole(NodeSocketPlace place, Warning warning)
    : place_(std::move(place)), warning_(std::move(warning)), directory_(WorkingDirectory()) {}

MonitoredConsole::~MonitoredConsole() {
  for (const int connection : pending_) close(connection);
  if (attached_ >= 0) close(attached_);
  if (listener_ >= 0) {
    close(listener_);
    unlink(socketPath_.c_str());
    if (place_.removeWhenEmpty) RemoveNodeDirectoryIfUnused(place_.directory);
  }
  if (events_ >= 0) close(events_);
  if (spare_ >= 0) close(spare_);
}

void MonitoredConsole::Describe(const NodeSummary& summary) {
  summary_ = summary;
  described_ = true;
}

void MonitoredConsole::Offer() {
  offerTried_ = true;
  std::string reason;
  // Each step may meet the directory just removed by a door that left it empty.
  for (int attempt = 0; attempt < kOfferAttempts && listener_ < 0; ++attempt) {
    if (attempt > 0) usleep(kOfferRetryUs);
    if (!PrepareNodeDirectory(place_.directory, reason)) continue;
    RemoveStaleNodeSockets(place_.directory);
    listener_ = ListenOnNodeSocket(place_.directory, getpid(), reason);
  }
  if (listener_ >= 0) {
    events_ = epoll_create1(EPOLL_CLOEXEC);
    spare_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    socketPath_ = NodeSocketPath(place_.directory, getpid());
  }
  if (listener_ >= 0 && (events_ < 0 || !Watch(EPOLL_CTL_ADD, listener_, EPOLLIN))) {
    reason = "epoll: the system refused";
    close(listener_);
    unlink(socketPath_.c_str());
    socketPath_.clear();
    listener_ = -1;
  }
  if (listener_ < 0 && warning_) warning_("quorlin: no sysop monitor for this node: " + reason);
}

bool MonitoredConsole::Watch(int operation, int descriptor, uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = descriptor;
  return epoll_ctl(events_, operation, descriptor, &event) == 0;
}

void MonitoredConsole::Show(const LocalScreen& screen) {
  if (described_ && !offerTried_) Offer();
  Update(screen);
}

void MonitoredConsole::Update(const LocalScreen& screen) {
  shown_ = &screen;
  servedSinceWait_ = false;
  if (listenAgainMs_ != 0 && SystemClock().MonotonicMs() >= listenAgainMs_) {
    listenAgainMs_ = 0;
    Watch(EPOLL_CTL_ADD, listener_, EPOLLIN);
  }
  if (attached_ >= 0 && !watchingForRoom_) SendScreen();
}

std::optional<std::string> MonitoredConsole::ReadKey() {
  if (keys_.empty() && listener_ >= 0 && TimeToServe()) ServeEvents();
  if (keys_.empty()) return std::nullopt;
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void MonitoredConsole::AfterWait(bool mayHaveInput) {
  if (mayHaveInput) return;
  // The wait has just looked: nothing waits on the socket.
  servedSinceWait_ = true;
  lastServedMs_ = SystemClock().MonotonicMs();
}

bool MonitoredConsole::TimeToServe() {
  const int64_t nowMs = SystemClock().MonotonicMs();
  if (servedSinceWait_ && nowMs - lastServedMs_ < kServeIntervalMs) return false;
  servedSinceWait_ = true;
  lastServedMs_ = nowMs;
  return true;
}

void MonitoredConsole::ServeEvents() {
  epoll_event ready[kMaxPending + 2];
  const int count = epoll_wait(events_, ready, int(std::size(ready)), 0);
  for (int index = 0; index < count; ++index) {
    const int descriptor = ready[index].data.fd;
    if (descriptor == listener_) {
      AcceptConnections();
    } else if (descriptor == attached_) {
      if ((ready[index].events & EPOLLOUT) != 0 && watchingForRoom_) {
        WatchForRoom(false);
        SendScreen();
      }
      if (attached_ >= 0 && (ready[index].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) ServeAttached();
    } else if (std::find(pending_.begin(), pending_.end(), descriptor) != pending_.end()) {
      ServePending(descriptor);
    }
  }
}

void MonitoredConsole::AcceptConnections() {
  for (;;) {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection < 0 && (errno == EMFILE || errno == ENFILE) && spare_ >= 0) {
      // Out of descriptors: the spare one makes room to take the connection and drop
      // it, or the waiting connection would wake every wait at once.
      // (accept reports EMFILE whether or not a connection waits.)
      close(spare_);
      const int refused = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (refused >= 0) close(refused);
      spare_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (refused < 0) return;
      continue;
    }
    if (connection < 0 && (errno == EMFILE || errno == ENFILE)) {
      // No spare either: stop listening for a while rather than wake at once.
      epoll_ctl(events_, EPOLL_CTL_DEL, listener_, nullptr);
      listenAgainMs_ = SystemClock().MonotonicMs() + kListenPauseMs;
      return;
    }
    if (connection < 0) return;  // EAGAIN: all taken
    if (!PeerIsTrusted(connection)) {
      Send(connection, EncodeMessage(MonitorMessage::kRefused, "This node is shown only to its own user."));
      close(connection);
      continue;
    }
    if (pending_.size() == kMaxPending) Forget(pending_.front());  // the oldest has said nothing yet
    if (!Watch(EPOLL_CTL_ADD, connection, EPOLLIN)) {
      close(connection);
      continue;
    }
    pending_.push_back(connection);
  }
}

void MonitoredConsole::ServePending(int connection) {
  char message[kMaxMonitorMessage];
  const ssize_t size = recv(connection, message, sizeof message, MSG_DONTWAIT);
  if (size < 0 && (errno == EAGAIN || errno == EINTR)) return;
  const std::string_view received(message, size > 0 ? size_t(size) : 0);
  const std::optional<MonitorMessage> kind = MessageKind(received);
  if (kind == MonitorMessage::kAttach && attached_ < 0) {
    pending_.erase(std::find(pending_.begin(), pending_.end(), connection));
    Attach(connection, MessageBody(received));
    return;
  }
  if (kind == MonitorMessage::kAttach) {
    Send(connection, EncodeMessage(MonitorMessage::kBusy, holder_));
  } else if (kind == MonitorMessage::kQuery) {
    Send(connection, EncodeReport({summary_, directory_, holder_}));
  }
  Forget(connection);
}

void MonitoredConsole::Attach(int connection, std::string_view who) {
  attached_ = connection;
  const std::string name = ShowableText(who);
  holder_ = (name.empty() ? "a monitor" : name) + ", process " + std::to_string(PeerProcess(connection)) +
            ", since " + ClockTime();
  sent_.valid = false;
  if (shown_ != nullptr) SendScreen();
}

void MonitoredConsole::ServeAttached() {
  for (int taken = 0; taken < kMaxMessagesPerRead && attached_ >= 0; ++taken) {
    char message[kMaxMonitorMessage];
    const ssize_t size = recv(attached_, message, sizeof message, MSG_DONTWAIT);
    if (size < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (size <= 0) {
      Detach();  // the monitor went; the call goes on headless
      return;
    }
    if (std::optional<std::string> key = DecodeKey(std::string_view(message, size_t(size)))) TakeKey(*key);
  }
}

void MonitoredConsole::TakeKey(const std::string& key) {
  if (key == std::string(kAltD, 2)) {
    Send(attached_, EncodeMessage(MonitorMessage::kNotice,
                                  "Alt-D is not offered through the monitor: you have a shell of your own."));
    return;
  }
  if (keys_.size() < kMaxKeys) keys_.push_back(key);
}

void MonitoredConsole::Detach() {
  if (attached_ < 0) return;
  epoll_ctl(events_, EPOLL_CTL_DEL, attached_, nullptr);
  close(attached_);
  attached_ = -1;
  holder_.clear();
  watchingForRoom_ = false;
}

void MonitoredConsole::SendScreen() {
  if (shown_ == nullptr) return;
  const std::string message = EncodeScreenChanges(*shown_, sent_);
  if (message.empty()) return;
  const ssize_t sent = send(attached_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent == ssize_t(message.size())) return;
  if (sent < 0 && (errno == EAGAIN || errno == ENOBUFS)) {
    // The monitor is behind: what it missed goes once it has room, all rows at once.
    sent_.valid = false;
    WatchForRoom(true);
    return;
  }
  Detach();
}

bool MonitoredConsole::Send(int connection, const std::string& message) {
  return send(connection, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(message.size());
}

void MonitoredConsole::WatchForRoom(bool watch) {
  Watch(EPOLL_CTL_MOD, attached_, EPOLLIN | (watch ? EPOLLOUT : 0u));
  watchingForRoom_ = watch;
}

void MonitoredConsole::Forget(int connection) {
  epoll_ctl(events_, EPOLL_CTL_DEL, connection, nullptr);
  close(connection);
  pending_.erase(std::remove(pending_.begin(), pending_.end(), connection), pending_.end());
}

}  // namespace quorlin
