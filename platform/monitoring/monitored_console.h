#pragma once
// Every node's console on its node socket: the local screen offered there, where
// quorlin-monitor shows it and sends the sysop's keys. Alone on a headless node, or
// paired with the sysop's terminal (PairedConsole). The socket is made when the call
// is under way (the first Describe) and goes with the console. One monitor is
// attached at a time.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/monitoring/monitor_protocol.h"
#include "platform/monitoring/node_socket.h"
#include "platform/console/sysop_console.h"
#include "platform/posix/unique_fd.h"

namespace quorlin {

class Clock;

class MonitoredConsole : public SysopConsole {
 public:
  // Says why the screen could not be offered (the call goes on headless).
  using Warning = std::function<void(const std::string&)>;

  // The socket is the process's own, NodeSocketName(getpid()), unless a name is given.
  MonitoredConsole(Clock& clock, Warning warning);
  MonitoredConsole(Clock& clock, std::string socketName, Warning warning);
  ~MonitoredConsole() override;
  MonitoredConsole(const MonitoredConsole&) = delete;
  MonitoredConsole& operator=(const MonitoredConsole&) = delete;

  bool Present() const override { return false; }
  void Show(const LocalScreen& screen) override;
  void Release() override {}
  void Reclaim(const LocalScreen& screen) override { Show(screen); }
  void Finish(const LocalScreen& screen) override { Update(screen); }
  void Describe(const NodeSummary& summary) override;

  std::optional<std::string> ReadKey() override;
  void AfterWait(bool mayHaveInput) override;
  // One descriptor for the listening socket and every connection (an epoll set).
  int WaitDescriptor() const override { return listener_ ? events_.Get() : -1; }

  // The socket's abstract name, once it listens; "" until then.
  std::string SocketName() const { return listener_ ? socketName_ : ""; }
  bool Attached() const { return attached_.Valid(); }

 private:
  static constexpr size_t kMaxPending = 8;
  static constexpr size_t kMaxKeys = 256;
  static constexpr int kMaxMessagesPerRead = 64;
  static constexpr int64_t kServeIntervalMs = 20;
  static constexpr int64_t kListenPauseMs = 1000;

  // The socket is offered at the door's first wait once the call is described: the
  // greeting has gone out by then, and nothing of it delays the call's first byte.
  void Offer();
  void Update(const LocalScreen& screen);
  bool Watch(int operation, int descriptor, uint32_t events);  // epoll_ctl on the set
  bool TimeToServe();
  // Nothing but the listening socket is watched, and a connection to it raises a signal.
  bool ListenerAloneSignals() const {
    return listenerSignals_ && pending_.empty() && !attached_ && listenAgainMs_ == 0;
  }
  void ServeEvents();
  void AcceptConnections();
  void ServePending(int connection);
  void ServeAttached();
  void Attach(UniqueFd connection, std::string_view who);
  void Detach();
  void TakeKey(const std::string& key);
  void SendScreen();
  bool Send(int connection, const std::string& message);
  void WatchForRoom(bool watch);
  void Forget(int connection);
  std::string ClockTime();

  Clock& clock_;
  // What every wait and every look for the sysop's keys reads comes first, side by
  // side, so that a key touches few lines of the console.
  const LocalScreen* shown_ = nullptr;
  UniqueFd events_;
  UniqueFd listener_;
  UniqueFd attached_;
  bool described_ = false;
  bool offerTried_ = false;
  bool watchingForRoom_ = false;
  // A connection to the listening socket raises a signal that wakes the door's wait
  // (most nodes are never watched: their waits then read the line alone).
  bool listenerSignals_ = false;
  bool wakesBySignal_ = false;  // as the wait was last told
  // The door asks for keys before every output; the socket is looked at once after
  // each wait that found it readable (Show comes before every wait), and between
  // waits only now and then, so that an echo costs no extra system calls.
  bool servedSinceWait_ = false;
  int64_t listenAgainMs_ = 0;  // when the listener, paused for want of descriptors, is watched again
  int64_t lastServedMs_ = 0;
  std::vector<UniqueFd> pending_;  // connected, not yet said what they want
  std::deque<std::string> keys_;
  std::string socketName_;
  Warning warning_;
  std::string directory_;  // the door directory, for the report, found when the socket is offered
  UniqueFd spare_;  // a descriptor held back for when the process runs out of them
  std::string holder_;
  NodeSummary summary_;
  std::unique_ptr<SentScreen> sent_;  // made when a monitor first attaches: most nodes are never watched
};

}  // namespace quorlin
