#pragma once
// The real door executable as a board starts it, with the caller on a socketpair.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "doubles/eventually.h"

namespace quorlin::testing {

// True when the process's descriptor was opened without O_NONBLOCK.
inline bool DescriptorBlocks(const std::string& process, int descriptor) {
  std::ifstream info(process + "/fdinfo/" + std::to_string(descriptor));
  std::string field;
  while (info >> field) {
    if (field != "flags:") continue;
    std::string octal;
    return (info >> octal) && (std::stol(octal, nullptr, 8) & O_NONBLOCK) == 0;
  }
  return false;
}

// The kernel's word on a process: whether it sleeps in a poll (a door in its wait
// for a key, or in a pause) or in a read of a descriptor that blocks (the wait for a
// key of a door that watches its line alone reads it), and how often it has gone to
// sleep so far. The door's look at its line, a read that never blocks, sleeps too
// while a pty hands the input over (a purge just after a prompt): that is no wait.
inline bool SleepsInPoll(pid_t pid) {
  const std::string process = "/proc/" + std::to_string(pid);
  std::ifstream wchan(process + "/wchan");
  std::string where;
  std::getline(wchan, where);
  if (where.find("poll") != std::string::npos) return true;
  if (where == "0" || where.empty()) return false;
  // A process blocked in a system call names it and its arguments, in hexadecimal;
  // a running one says "running".
  std::ifstream syscall(process + "/syscall");
  long number = -1;
  std::string descriptor;
  if (!(syscall >> number >> descriptor) || number != SYS_read) return false;
  return DescriptorBlocks(process, int(std::stol(descriptor, nullptr, 16)));
}
inline long VoluntarySleeps(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}
// Waits until the process sleeps in a poll; false when it never did in the time.
inline bool WaitUntilSleepingInPoll(pid_t pid, int timeoutMs = kHungTestMs, useconds_t pauseUs = 100) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!SleepsInPoll(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(pauseUs);
  }
  return true;
}

// The caller's end of a door's line (owned): what has arrived there, and keys sent.
class CallerEnd {
 public:
  explicit CallerEnd(int descriptor = -1) : caller_(descriptor) {}
  CallerEnd(const CallerEnd&) = delete;
  CallerEnd& operator=(const CallerEnd&) = delete;
  virtual ~CallerEnd() {
    if (caller_ >= 0) close(caller_);
  }

  // Reads until text arrives after what was read before (true), or the time is up
  // or the line ends (false).
  bool ReadUntil(const std::string& text, int timeoutMs = kHungTestMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t at;
    while ((at = received.find(text, searchFrom_)) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd watch{caller_, POLLIN, 0};
      if (poll(&watch, 1, int(left)) <= 0) continue;
      char block[4096];
      const ssize_t count = read(caller_, block, sizeof block);
      if (count <= 0) return false;
      received.append(block, size_t(count));
    }
    searchFrom_ = at + text.size();
    return true;
  }
  // Reads until the door's end of the line is closed (true), or the time is up.
  bool ReadUntilClosed(int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd watch{caller_, POLLIN, 0};
      if (poll(&watch, 1, 50) <= 0) continue;
      char block[4096];
      const ssize_t count = read(caller_, block, sizeof block);
      if (count <= 0) return true;
      received.append(block, size_t(count));
    }
    return false;
  }
  // Takes what arrives within a few milliseconds; false when nothing did.
  bool Drain() {
    if (caller_ < 0) return false;
    pollfd watch{caller_, POLLIN, 0};
    if (poll(&watch, 1, 5) <= 0) return false;
    char block[4096];
    const ssize_t count = read(caller_, block, sizeof block);
    if (count <= 0) return false;
    received.append(block, size_t(count));
    return true;
  }
  // True once the door has read everything sent to it, where the line can tell (a
  // socket's unread bytes stay counted at the sender); true on other lines.
  bool AllSentTaken() const {
    struct stat status {};
    if (fstat(caller_, &status) != 0 || !S_ISSOCK(status.st_mode)) return true;
    int unread = 0;
    return ioctl(caller_, SIOCOUTQ, &unread) == 0 && unread == 0;
  }
  void Send(const std::string& bytes) { [[maybe_unused]] ssize_t ignored = write(caller_, bytes.data(), bytes.size()); }
  void HangUp() {
    if (caller_ >= 0) close(caller_);
    caller_ = -1;
  }
  // What arrived after the text last waited for.
  std::string Unread() const { return received.substr(searchFrom_); }
  // Everything from the first appearance of text on.
  std::string From(const std::string& text) const {
    const size_t at = received.find(text);
    return at == std::string::npos ? "" : received.substr(at);
  }
  // Where in received the text last waited for by ReadUntil (or a typed echo) ends.
  size_t ReadPosition() const { return searchFrom_; }
  int CallerDescriptor() const { return caller_; }
  // The caller's end of a line the door opened itself (a connection it made to a
  // board that listens), owned from now on.
  void Adopt(int descriptor) {
    if (caller_ >= 0) close(caller_);
    caller_ = descriptor;
  }

  std::string received;

 protected:
  int caller_ = -1;
  size_t searchFrom_ = 0;
};

// What a test holds of a running door however it was started: its process and the
// caller's end of its line. Ends the door if the test leaves it running.
class DoorConnection : public CallerEnd {
 public:
  // Starts the door in directory; setUp runs in the child just before the door
  // starts and gives it its line (and limits, signals, environment). caller is the
  // test's end of that line, or -1 when the test reaches the caller otherwise;
  // arguments are the door's command line.
  DoorConnection(const std::string& directory, int caller, const std::function<void()>& setUp,
                 const std::vector<std::string>& arguments = {})
      : CallerEnd(caller) {
    std::vector<char*> argv{const_cast<char*>("quorlin")};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(directory.c_str()) != 0) _exit(120);
      setUp();
      execv(QUORLIN_EXE, argv.data());
      _exit(127);
    }
  }
  ~DoorConnection() override {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits until the door sleeps in its key wait: it drops keys that arrive before
  // the wait begins, as a door on a slow line never noticed.
  bool WaitUntilWaiting(int timeoutMs = kHungTestMs, useconds_t pauseUs = 100) const {
    return WaitUntilSleepingInPoll(pid_, timeoutMs, pauseUs);
  }
  // How often the door has gone to sleep so far.
  long Sleeps() const { return VoluntarySleeps(pid_); }
  // For a key that shows nothing: the door woke for it, read it, and waits again. A
  // wake for something else (its timer, a monitor that lists the nodes) does not count
  // while the key still waits on the line.
  bool WaitUntilWaitingAgain(long sleepsBefore, int timeoutMs = kHungTestMs) {
    if (!Eventually([&] { return Sleeps() > sleepsBefore && AllSentTaken(); }, timeoutMs)) return false;
    return WaitUntilWaiting();
  }
  // Types each key and waits for its echo, as a person at a terminal would.
  bool Type(const std::string& keys) {
    for (char key : keys) {
      WaitUntilWaiting();
      Send(std::string(1, key));
      if (key >= 32 && key < 127 && !ReadUntil(std::string(1, key))) return false;
    }
    return true;
  }
  // Sends a key once the door waits for one, then reads until the answer arrives.
  bool Answer(const std::string& key, const std::string& answer, int timeoutMs = kHungTestMs) {
    WaitUntilWaiting();
    Send(key);
    return ReadUntil(answer, timeoutMs);
  }
  // From the first line's prompt: types a one-line message and saves it, up to the
  // download offer.
  bool SaveOneLine(const std::string& text) {
    return Type(text) && Answer("\r", " 2: ") && Answer("\r", "<Q>uit: ") && Answer("s", "(Y/n): ");
  }
  // Waits for the door to end, taking what it sends meanwhile and what it left on
  // the line; its exit status, or -1 when it has not ended in time (it hangs).
  int Wait(int timeoutMs = kHungTestMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        while (Drain()) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (!Drain()) usleep(2000);
    }
    return -1;
  }
  pid_t Pid() const { return pid_; }

 protected:
  DoorConnection() = default;

  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The door as most boards start it: the caller's end of a socketpair on standard
// input and output (or on descriptor 3 with FOSSIL_COM1=fd:3), standard error on
// /dev/null. beforeExec runs in the child just before the door starts (limits, signals);
// arguments are the door's command line.
class DoorProcess : public DoorConnection {
 public:
  DoorProcess(const std::string& directory, bool lineOnDescriptor3 = false,
              const std::vector<std::string>& environment = {},
              const std::function<void()>& beforeExec = {}, const std::vector<std::string>& arguments = {})
      : DoorProcess(directory, Socketpair(), lineOnDescriptor3, environment, beforeExec, arguments) {}

 private:
  struct Ends {
    int caller;
    int door;
  };
  // Close-on-exec: a program the test starts later (tmux) must not hold the line open.
  static Ends Socketpair() {
    int pair[2] = {-1, -1};
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    return {pair[0], pair[1]};
  }
  DoorProcess(const std::string& directory, Ends ends, bool lineOnDescriptor3,
              const std::vector<std::string>& environment, const std::function<void()>& beforeExec,
              const std::vector<std::string>& arguments)
      : DoorConnection(directory, ends.caller, [&] {
          const int devNull = open("/dev/null", O_RDWR);
          if (lineOnDescriptor3) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(ends.door, 3);
            setenv("FOSSIL_COM1", "fd:3", 1);
          } else {
            dup2(ends.door, 0);
            dup2(ends.door, 1);
            unsetenv("FOSSIL_COM1");
          }
          dup2(devNull, 2);
          for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
          if (beforeExec) beforeExec();
        }, arguments) {
    close(ends.door);
  }
};

// Starts lrzsz's receiver on the caller's end of a line, in directory; it gives up
// after a minute, so a test never waits on it for ever.
inline pid_t StartRz(int line, const std::string& directory) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(120);
    dup2(line, 0);
    dup2(line, 1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    close_range(3, ~0U, 0);
    execlp("timeout", "timeout", "60", "rz", "-q", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

}  // namespace quorlin::testing
