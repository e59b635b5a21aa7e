// Child programs on a telnet line: their bytes pass through the line's telnet
// filter both ways, relayed by the door, up to a real ZModem transfer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doubles/eventually.h"
#include "doubles/telnet_peer.h"
#include "doubles/temp_dir.h"
#include "platform/line/descriptor_line.h"
#include "platform/programs/programs.h"
#include "platform/line/telnet_line.h"

namespace quorlin {
namespace {

using namespace std::string_literals;

constexpr int kPeerPollMs = 10;
// Given to timeout for both ends of the ZModem transfer, so a stalled one ends by itself and the
// test fails rather than hangs.
constexpr int kChildDeadlineSeconds = 30;

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Copies bytes between two sockets on a thread until stopped, each direction
// through its own rewrite; writes never block, so neither side can stall the other.
class Pump {
 public:
  using Rewrite = std::function<std::string(std::string_view)>;
  Pump(int first, int second, Rewrite firstToSecond, Rewrite secondToFirst)
      : ends_{first, second}, rewrites_{std::move(firstToSecond), std::move(secondToFirst)} {
    // Started in the body, once the members the thread uses are built.
    thread_ = std::thread([this] { Run(); });
  }
  ~Pump() { Stop(); }
  void Stop() {
    stop_ = true;
    // The joinable check lets Stop be called twice: the ZModem test stops the pump by hand and the
    // destructor does it again.
    if (thread_.joinable()) thread_.join();
  }
  // Everything that arrived from an end, before any rewrite.
  std::string Arrived(int end) {
    std::lock_guard lock(mutex_);
    return arrived_[end];
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd watch[2];
      for (int end = 0; end < 2; ++end) {
        std::lock_guard lock(mutex_);
        // Writing is watched only while bytes are pending; a socket with room is ready at once, so
        // poll would otherwise return without pause.
        watch[end] = {ends_[end], short(POLLIN | (pending_[end].empty() ? 0 : POLLOUT)), 0};
      }
      if (poll(watch, 2, kPeerPollMs) <= 0) continue;
      for (int end = 0; end < 2; ++end) {
        if (watch[end].revents & POLLIN) Take(end);
        if (watch[end].revents & POLLOUT) Give(end);
      }
    }
  }
  void Take(int end) {
    char block[8192];
    const ssize_t count = recv(ends_[end], block, sizeof block, MSG_DONTWAIT);
    if (count <= 0) return;
    const std::string_view bytes(block, size_t(count));
    std::lock_guard lock(mutex_);
    arrived_[end].append(bytes);
    // What comes from one end is rewritten and queued for the other, 1 - end. The rewrite runs on
    // the pump's thread, so what it changes may be read elsewhere only after Stop.
    pending_[1 - end] += rewrites_[end](bytes);
  }
  void Give(int end) {
    std::lock_guard lock(mutex_);
    const ssize_t count =
        send(ends_[end], pending_[end].data(), pending_[end].size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // A partial send removes just the bytes taken; the rest, or all of it after a failure, waits
    // for the next round.
    if (count > 0) pending_[end].erase(0, size_t(count));
  }

  int ends_[2];
  Rewrite rewrites_[2];
  std::string pending_[2];
  std::string arrived_[2];
  std::mutex mutex_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// A telnet line over one end of a socketpair; the test is the caller on the other.
struct TelnetCall {
  TelnetCall() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    lineEnd = ends[0];
    callerEnd = ends[1];
    line = std::make_unique<TelnetLine>(std::make_unique<DescriptorLine>(lineEnd, lineEnd),
                                        TelnetRole::kBoardSession);
    std::string reason;
    EXPECT_TRUE(line->Open(reason)) << reason;
  }
  // The line goes first, while its descriptor is still open. A caller's end of -1 was closed by
  // the test already.
  ~TelnetCall() {
    line.reset();
    close(lineEnd);
    if (callerEnd >= 0) close(callerEnd);
  }
  void CallerSends(const std::string& bytes) {
    ASSERT_EQ(write(callerEnd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // What has reached the caller and is waiting there.
  std::string CallerReceives() {
    std::string received;
    char block[8192];
    ssize_t count;
    while ((count = recv(callerEnd, block, sizeof block, MSG_DONTWAIT)) > 0) received.append(block, size_t(count));
    return received;
  }

  int lineEnd = -1;
  int callerEnd = -1;
  std::unique_ptr<TelnetLine> line;
};

// The caller's side of a run: sends its bytes and collects the child's while the
// child runs, on a thread, so neither side waits on the other.
class Caller {
 public:
  explicit Caller(int fd, std::string toSend) : fd_(fd), toSend_(std::move(toSend)) {
    thread_ = std::thread([this] { Run(); });
  }
  // To be called once before the object goes, since a std::thread destroyed unjoined ends the
  // program. After the join the thread no longer writes, so received_ needs no lock.
  std::string Finish() {
    stop_ = true;
    thread_.join();
    return received_;
  }

 private:
  void Run() {
    for (;;) {
      // The flag is read before the drain, so the pass that ends the loop begins after the stop
      // was seen. Bytes already waiting in the socket when Finish is called are therefore still
      // collected.
      const bool last = stop_;
      pollfd watch{fd_, short(POLLIN | (toSend_.empty() ? 0 : POLLOUT)), 0};
      poll(&watch, 1, last ? 0 : kPeerPollMs);
      char block[8192];
      ssize_t count;
      while ((count = recv(fd_, block, sizeof block, MSG_DONTWAIT)) > 0) received_.append(block, size_t(count));
      if (!toSend_.empty()) {
        // MSG_NOSIGNAL turns a closed far end into an error here rather than a SIGPIPE that would
        // kill the test.
        count = send(fd_, toSend_.data(), toSend_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0) toSend_.erase(0, size_t(count));
      }
      if (last) return;
    }
  }
  int fd_;
  std::string toSend_;
  std::string received_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST(ChildOnTelnetLine, BytesPassThroughTheTelnetFilterBothWays) {
  struct Case {
    std::string name;
    std::string command;
    std::string readByDoorBefore;  // the door took these in before the child started
    std::string doorKeys;          // what the door made of them
    std::string callerSends;
    std::string callerReceives;
  };
  const std::string ffs = Repeat("\xff", 100000);
  // In the input cases the head -c count is the number of bytes left after filtering. For CR NUL
  // and CR LF, the seven bytes a CR NUL b CR LF c shrink to the five of a CR b CR c; were the
  // filter to leave more in, head would stop too early and the output would differ.
  const std::vector<Case> cases = {
      {"255 doubled out", "printf 'a\\377b\\377\\377'", "", "", "", "a\xff\xff" "b\xff\xff\xff\xff"},
      // The door answers the caller's requests itself, before the child sees the data.
      {"escaped 255 and a negotiation in", "head -c 4", "", "", "x\xff\xffy\xff\xfd\x01z",
       "\xff\xfb\x01" "x\xff\xffyz"},
      {"CR NUL and CR LF folded in", "head -c 5", "", "", "a\r\0b\r\nc"s, "a\rb\rc"},
      {"subnegotiation stripped in", "head -c 2", "", "",
       "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0ok"s, "ok"},
      {"negotiation begun before the child", "head -c 3", "\xff", "", "\xfb\x01" "abc", "\xff\xfe\x01" "abc"},
      {"CR before the child, NUL after", "head -c 1", "\r", "\r", "\0q"s, "q"},
      {"large output all delivered", "head -c 100000 /dev/zero | tr '\\000' '\\377'", "", "", "",
       ffs + ffs},
      {"large input echoed while it arrives", "head -c 300000", "", "", Repeat("0123456789", 30000),
       Repeat("0123456789", 30000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCall call;
    // Taken in by the door before the child starts, so the filter can hold half a sequence: a lone
    // 255 yields no key yet, and the WILL that completes it arrives while the child runs. It must
    // be answered as one and kept from the child.
    if (!c.readByDoorBefore.empty()) {
      call.CallerSends(c.readByDoorBefore);
      pollfd watch{call.lineEnd, POLLIN, 0};
      ASSERT_EQ(poll(&watch, 1, testing::kHungTestMs), 1);
      std::string taken;
      ASSERT_TRUE(call.line->ReadAvailable(taken));
      EXPECT_EQ(taken, c.doorKeys);
    }
    Caller caller(call.callerEnd, c.callerSends);
    const ProgramOutcome outcome = SystemPrograms().RunOnLine(c.command, call.line.get(), false);
    const std::string received = caller.Finish();
    EXPECT_TRUE(outcome.started) << outcome.reason;
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(received.size(), c.callerReceives.size());
    EXPECT_TRUE(received == c.callerReceives) << ::testing::PrintToString(received.substr(0, 80));
  }
}

TEST(ChildOnTelnetLine, RunEndsWithTheChildWhateverTheCallerDoes) {
  struct Case {
    std::string name;
    std::string command;
    std::string callerSends;
    bool callerHangsUp;
    int exitStatus;
    std::string callerReceives;
  };
  const std::vector<Case> cases = {
      // The relay stops reading the line; it must not wait for the child to drain it.
      {"child reads nothing while the caller floods", "printf done", Repeat("z", 1 << 20), false, 0, "done"},
      // The caller gone, the door ends the child; cat would run on.
      {"caller hangs up", "timeout 10 cat", "", true, 128 + SIGTERM, ""},
      {"child closes its input early", "exec 0<&-; printf shut", Repeat("y", 1 << 18), false, 0, "shut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCall call;
    if (c.callerHangsUp) {
      shutdown(call.callerEnd, SHUT_RDWR);
      close(call.callerEnd);
      // The -1 keeps the destructor from closing it twice and means no Caller is started below.
      call.callerEnd = -1;
    }
    std::unique_ptr<Caller> caller;
    if (call.callerEnd >= 0) caller = std::make_unique<Caller>(call.callerEnd, c.callerSends);
    const ProgramOutcome outcome = SystemPrograms().RunOnLine(c.command, call.line.get(), false);
    const std::string received = caller ? caller->Finish() : "";
    EXPECT_TRUE(outcome.started) << outcome.reason;
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(outcome.callerLeft, c.callerHangsUp);
    EXPECT_EQ(received, c.callerReceives);
  }
}

TEST(ChildOnTelnetLine, LineIsTheDoorsAgainAfterTheChild) {
  TelnetCall call;
  const ProgramOutcome outcome =
      SystemPrograms().RunOnLine("printf 'child\\377'", call.line.get(), false);
  EXPECT_EQ(outcome.exitStatus, 0);
  ASSERT_TRUE(call.line->Write("door\xff"));
  call.CallerSends("\xff\xfb\x18key");
  std::string keys;
  // A thousand tries of up to ten milliseconds give up after about ten seconds; the negotiation
  // bytes alone bring no key, so an empty read is not the end.
  for (int tries = 0; tries < 1000 && keys.size() < 3; ++tries) {
    pollfd watch{call.lineEnd, POLLIN, 0};
    poll(&watch, 1, kPeerPollMs);
    ASSERT_TRUE(call.line->ReadAvailable(keys));
  }
  EXPECT_EQ(keys, "key");
  // The order is that of events: the child's text, the door's, then the refusal of the caller's
  // offer, which was answered while the keys were read. Each 255 of data is doubled and the one
  // that opens the refusal is not.
  EXPECT_EQ(call.CallerReceives(), "child\xff\xff" "door\xff\xff" "\xff\xfe\x18");
}

// ---- A real ZModem transfer from dsz to lrzsz's receiver over the telnet line.

using quorlin::testing::TelnetReceiver;
using quorlin::testing::ReadFile;
using quorlin::testing::TempDir;

constexpr char kTempPrefix[] = "quorlin_relay_";

// What a telnet client in its default mode sends: 255 doubled, CR as CR NUL, and
// option negotiation of its own, here cut in two at the end of each block.
std::string TelnetClientOutput(std::string_view bytes, int& blocks) {
  // A block ends with a lone 255 and the next begins with the two bytes that complete the option.
  // With blocks "a" and "b" the door gets the subnegotiation, a, 255, and then 251, 3, b, 255: one
  // offer cut across two writes. The last block's 255 stays unfinished.
  std::string out = blocks == 0 ? "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s : "\xfb\x03"s;
  for (const char c : bytes) {
    out += c;
    if (c == '\xff') out += '\xff';
    if (c == '\r') out += '\0';
  }
  ++blocks;
  return out + "\xff";
}

// Every byte value, telnet's own commands among them, and runs that mean
// something to ZModem or a modem.
std::string TestLog() {
  std::string bytes;
  for (int round = 0; round < 20; ++round) {
    for (int value = 0; value < 256; ++value) bytes += char(value);
  }
  // The suffix s keeps the NUL inside the text, and the literal is split after \x18 because the
  // hex escape would otherwise take in the B and the digits.
  bytes += "\xff\xff\xff\xfb\x01\xff\xfa\x1f\xff\xf0\r\n\r\0\r\r**\x18" "B0100000000\r\n+++ATH0\r\x11\x13"s;
  return bytes;
}

pid_t StartReceiver(const std::string& directory, int line, const std::string& errors) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(125);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(line, 0);
    dup2(line, 1);
    dup2(err, 2);
    // Copies made by dup2 do not carry close-on-exec, so 0 to 2 survive the exec; the inherited
    // rest, from 3 up, is closed here.
    close_range(3, ~0U, 0);
    signal(SIGPIPE, SIG_DFL);
    const std::string deadline = std::to_string(kChildDeadlineSeconds);
    execlp("timeout", "timeout", deadline.c_str(), "rz", "-q", static_cast<char*>(nullptr));
    _exit(126);
  }
  return pid;
}

int ExitStatusOf(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ChildOnTelnetLine, ZModemDownloadThroughATelnetClientArrivesWhole) {
  if (access("/usr/bin/rz", X_OK) != 0) GTEST_SKIP() << "lrzsz's rz is not installed";
  TempDir sendDir(kTempPrefix), receiveDir(kTempPrefix), logDir(kTempPrefix);
  const std::string log = TestLog();
  std::ofstream(sendDir.path + "/Quorlin.Log", std::ios::binary) << log;

  TelnetCall call;
  int receiverLine[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, receiverLine), 0);
  const pid_t receiver = StartReceiver(receiveDir.path, receiverLine[1], logDir.path + "/rz.err");
  // After this only the receiver holds that end, so its exit closes the connection.
  close(receiverLine[1]);
  TelnetReceiver fromDoor;
  int blocks = 0;
  // End 0 is the door's side and end 1 the receiver's: bytes from the door have their telnet
  // undone, bytes from rz are dressed up as a client's.
  Pump telnetClient(
      call.callerEnd, receiverLine[0], [&](std::string_view bytes) { return fromDoor.Take(bytes); },
      [&](std::string_view bytes) { return TelnetClientOutput(bytes, blocks); });

  // Asked for in lower case while the file is Quorlin.Log; the receiver must get the name as it
  // stands on disk.
  const std::string command = "cd " + sendDir.path + " && exec timeout " +
                              std::to_string(kChildDeadlineSeconds) + " " + DSZ_EXE + " sz quorlin.log";
  const ProgramOutcome outcome = SystemPrograms().RunOnLine(command, call.line.get(), false);
  // The receiver is waited for while the pump still runs, since rz may need the last bytes passed
  // on; only then is the pump stopped, which also makes blocks ready to read.
  const int receiverStatus = ExitStatusOf(receiver);
  telnetClient.Stop();
  close(receiverLine[0]);

  const std::string sent = telnetClient.Arrived(0);
  EXPECT_TRUE(outcome.started) << outcome.reason;
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(receiverStatus, 0) << "rz said: " << ReadFile(logDir.path + "/rz.err");
  EXPECT_GT(blocks, 2) << "the receiver's negotiation reached the door several times";
  EXPECT_NE(sent.find("\xff\xff"), std::string::npos) << "the log's 255s went out doubled";
  std::vector<std::string> received;
  for (const auto& entry : std::filesystem::directory_iterator(receiveDir.path)) {
    received.push_back(entry.path().filename());
  }
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], "Quorlin.Log");
  EXPECT_TRUE(ReadFile(receiveDir.path + "/" + received[0]) == log) << "the file arrived changed";
}

}  // namespace
}  // namespace quorlin
