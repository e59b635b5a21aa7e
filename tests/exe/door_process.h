#pragma once
// The real door executable as a board starts it, with the caller on a socketpair.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace quorlin::testing {

// What a test holds of a running door however it was started: its process and the
// caller's end of its line, with what has arrived there. Ends the door if the test
// leaves it running.
class DoorConnection {
 public:
  DoorConnection() = default;
  DoorConnection(const DoorConnection&) = delete;
  DoorConnection& operator=(const DoorConnection&) = delete;
  ~DoorConnection() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (caller_ >= 0) close(caller_);
  }

  std::string received;

 protected:
  // Reads until text arrives after what was read before (true), or the time is up
  // or the line ends (false).
  bool ReadUntilArrived(const std::string& text, int timeoutMs) {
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
  // Waits until the door sleeps in its key wait: it drops keys that arrive before
  // the wait begins, as a door on a slow line never noticed.
  bool WaitUntilInKeyWait(int timeoutMs, int pauseUs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string wchanPath = "/proc/" + std::to_string(pid_) + "/wchan";
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream wchan(wchanPath);
      std::string where;
      std::getline(wchan, where);
      if (where.find("poll") != std::string::npos) return true;
      usleep(pauseUs);
    }
    return false;
  }
  // Takes what arrives within a few milliseconds; false when nothing did.
  bool DrainArrived() {
    if (caller_ < 0) return false;
    pollfd watch{caller_, POLLIN, 0};
    if (poll(&watch, 1, 5) <= 0) return false;
    char block[4096];
    const ssize_t count = read(caller_, block, sizeof block);
    if (count <= 0) return false;
    received.append(block, size_t(count));
    return true;
  }
  // Waits for the door to end, taking what it sends meanwhile; its exit status, or
  // -1 when it has not ended in time.
  int WaitForExit(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        DrainArrived();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (!DrainArrived()) usleep(5000);
    }
    return -1;
  }

  pid_t pid_ = -1;
  int caller_ = -1;
  bool reaped_ = false;
  size_t searchFrom_ = 0;
};

class DoorProcess : public DoorConnection {
 public:
  // Starts the door in directory with the caller's end of a socketpair on
  // standard input and output (or on descriptor 3 with FOSSIL_COM1=fd:3).
  // beforeExec runs in the child just before the door starts (limits, signals).
  DoorProcess(const std::string& directory, bool lineOnDescriptor3 = false,
              const std::vector<std::string>& environment = {},
              const std::function<void()>& beforeExec = {}) {
    int pair[2];
    // Close-on-exec: a program the test starts later (tmux) must not hold the line open.
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    pid_ = fork();
    if (pid_ == 0) {
      close(pair[0]);
      if (chdir(directory.c_str()) != 0) _exit(120);
      const int devNull = open("/dev/null", O_RDWR);
      if (lineOnDescriptor3) {
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(pair[1], 3);
        setenv("FOSSIL_COM1", "fd:3", 1);
      } else {
        dup2(pair[1], 0);
        dup2(pair[1], 1);
        unsetenv("FOSSIL_COM1");
      }
      dup2(devNull, 2);
      for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
      if (beforeExec) beforeExec();
      execl(QUORLIN_EXE, "quorlin", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pair[1]);
    caller_ = pair[0];
  }

  // Reads until the text has arrived (true) or the time is up (false).
  bool ReadUntil(const std::string& text, int timeoutMs = 5000) {
    return ReadUntilArrived(text, timeoutMs);
  }
  bool WaitUntilWaiting(int timeoutMs = 2000) { return WaitUntilInKeyWait(timeoutMs, 100); }
  void Send(const std::string& bytes) { [[maybe_unused]] ssize_t ignored = write(caller_, bytes.data(), bytes.size()); }
  // Types each key and waits for its echo, as a person at a terminal would.
  bool Type(const std::string& keys) {
    for (char key : keys) {
      WaitUntilWaiting();
      Send(std::string(1, key));
      if (key >= 32 && key < 127 && !ReadUntil(std::string(1, key))) return false;
    }
    return true;
  }
  // Takes what has arrived; false when nothing did.
  bool Drain() { return DrainArrived(); }
  // Sends a key once the door waits for one, then reads until the answer arrives.
  bool Answer(const std::string& key, const std::string& answer, int timeoutMs = 5000) {
    WaitUntilWaiting();
    Send(key);
    return ReadUntil(answer, timeoutMs);
  }
  // From the first line's prompt: types a one-line message and saves it, up to the
  // download offer.
  bool SaveOneLine(const std::string& text) {
    return Type(text) && Answer("\r", " 2: ") && Answer("\r", "<Q>uit: ") && Answer("s", "(Y/n): ");
  }
  void HangUp() {
    close(caller_);
    caller_ = -1;
  }
  // Waits for the door to end; its exit status, or -1 when it had to be killed.
  int Wait(int timeoutMs = 10000) { return WaitForExit(timeoutMs); }
  pid_t Pid() const { return pid_; }
  // Where in received the text last waited for by ReadUntil (or a typed echo) ends.
  size_t ReadPosition() const { return searchFrom_; }
  int CallerDescriptor() const { return caller_; }
};

// Starts lrzsz's receiver on the caller's end of a line, in directory; it gives up
// after 20 s, so a test never waits on it for ever.
inline pid_t StartRz(int line, const std::string& directory) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(120);
    dup2(line, 0);
    dup2(line, 1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    close_range(3, ~0U, 0);
    execlp("timeout", "timeout", "20", "rz", "-q", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

}  // namespace quorlin::testing
