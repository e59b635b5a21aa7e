// The real executable on each kind of line a board hands it, with real peers:
// a serial device (one end of a socat pty pair) and a pty in its cooked mode as
// standard input and output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "doubles/scripted_call.h"

namespace quorlin::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReadTimeoutMs = 5000;

bool Eventually(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The door executable, started in a directory with its line set up by `setUp`
// in the child; killed if a test leaves it running.
class Door {
 public:
  Door(const std::string& directory, const std::function<void()>& setUp) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(directory.c_str()) != 0) _exit(120);
      setUp();
      execl(QUORLIN_EXE, "quorlin", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Door() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Its exit status, or -1 if it is still running when the time is up.
  int Wait(int timeoutMs) {
    int status = 0;
    const bool ended = Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs);
    if (!ended) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The door drops keys that arrive before its key wait begins; a key is sent
  // only once it sleeps in poll.
  bool WaitUntilWaiting() {
    const std::string path = "/proc/" + std::to_string(pid_) + "/wchan";
    return Eventually(
        [&] {
          std::ifstream wchan(path);
          std::string where;
          std::getline(wchan, where);
          return where.find("poll") != std::string::npos;
        },
        2000);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The caller's end of the line: what it has received, and keys it types.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  bool ReadUntil(const std::string& text, int timeoutMs = kReadTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received.find(text, searchFrom_) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd watch{fd_, POLLIN, 0};
      if (poll(&watch, 1, int(left)) <= 0) continue;
      char block[4096];
      const ssize_t count = read(fd_, block, sizeof block);
      if (count <= 0) return false;
      received.append(block, size_t(count));
    }
    searchFrom_ = received.find(text, searchFrom_) + text.size();
    return true;
  }
  void Send(const std::string& bytes) {
    [[maybe_unused]] ssize_t ignored = write(fd_, bytes.data(), bytes.size());
  }
  // Each key once the door waits for it, then its echo.
  bool Type(Door& door, const std::string& keys) {
    for (const char key : keys) {
      if (!door.WaitUntilWaiting()) return false;
      Send(std::string(1, key));
      if (!ReadUntil(std::string(1, key))) return false;
    }
    return true;
  }
  // Everything from the first appearance of text on.
  std::string From(const std::string& text) const {
    const size_t at = received.find(text);
    return at == std::string::npos ? "" : received.substr(at);
  }
  std::string received;

 private:
  int fd_;
  size_t searchFrom_ = 0;
};

void PrepareDoorDirectory(const DoorDirectory& directory) {
  directory.WriteControlFile(DoorDirectory::DefaultControlLines());
  directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
}

// Standard input, output and error on /dev/null, the line elsewhere.
void DetachStandardDescriptors() {
  const int devNull = open("/dev/null", O_RDWR);
  dup2(devNull, 0);
  dup2(devNull, 1);
  dup2(devNull, 2);
  close(devNull);
}

// ---- A serial device: one end of a pty pair that socat keeps, the caller on the other.

class SocatPtyPair {
 public:
  SocatPtyPair() {
    char pattern[] = "/tmp/quorlin_socat_XXXXXX";
    if (mkdtemp(pattern) != nullptr) directory_ = pattern;
    doorEnd = directory_ + "/a";
    callerEnd = directory_ + "/b";
    pid_ = fork();
    if (pid_ == 0) {
      DetachStandardDescriptors();
      execlp("socat", "socat", ("pty,raw,echo=0,link=" + doorEnd).c_str(),
             ("pty,raw,echo=0,link=" + callerEnd).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~SocatPtyPair() {
    Kill();
    std::filesystem::remove_all(directory_);
  }
  bool Ready() {
    return Eventually([&] { return access(doorEnd.c_str(), F_OK) == 0 && access(callerEnd.c_str(), F_OK) == 0; },
                      kReadTimeoutMs);
  }
  // The caller's side drops: socat closes both masters.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string doorEnd;
  std::string callerEnd;

 private:
  std::string directory_;
  pid_t pid_ = -1;
};

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(SerialLine, CallerDroppingTheLineEndsTheDoorWithStatusZero) {
  if (!HaveProgram("socat")) GTEST_SKIP() << "socat is not installed";
  DoorDirectory directory;
  PrepareDoorDirectory(directory);
  SocatPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  const int callerFd = open(pair.callerEnd.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(callerFd, 0);
  Caller caller(callerFd);
  const std::string device = pair.doorEnd;
  Door door(directory.Path(), [&] {
    DetachStandardDescriptors();
    setenv("FOSSIL_COM1", device.c_str(), 1);
  });
  ASSERT_TRUE(caller.ReadUntil(" 1: ")) << caller.received;
  ASSERT_TRUE(caller.Type(door, "Hello down the wire")) << caller.received;
  ASSERT_TRUE(door.WaitUntilWaiting());
  pair.Kill();
  EXPECT_EQ(door.Wait(2000), 0);
  close(callerFd);
}

// ---- A pty in cooked mode as standard input and output, as stdio boards hand it.

std::string TermiosDifference(const termios& before, const termios& after) {
  std::string difference;
  if (before.c_iflag != after.c_iflag) difference += " c_iflag";
  if (before.c_oflag != after.c_oflag) difference += " c_oflag";
  if (before.c_cflag != after.c_cflag) difference += " c_cflag";
  if (before.c_lflag != after.c_lflag) difference += " c_lflag";
  for (int i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i]) difference += " c_cc[" + std::to_string(i) + "]";
  }
  return difference;
}

// Bytes the terminal holds that its reader has not taken yet.
int WaitingInput(int terminal) {
  int count = -1;
  ioctl(terminal, FIONREAD, &count);
  return count;
}

TEST(CookedPty, CallerGetsTheDoorsBytesExactlyAndTheModesComeBack) {
  DoorDirectory directory;
  PrepareDoorDirectory(directory);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios cooked{};
  ASSERT_EQ(tcgetattr(slave, &cooked), 0);
  ASSERT_TRUE((cooked.c_lflag & (ECHO | ICANON | ISIG)) == (ECHO | ICANON | ISIG));
  ASSERT_TRUE((cooked.c_iflag & ICRNL) && (cooked.c_oflag & OPOST) && (cooked.c_oflag & ONLCR));
  Caller caller(master);
  Door door(directory.Path(), [&] {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(slave);
    close(master);
    unsetenv("FOSSIL_COM1");
  });
  ASSERT_TRUE(caller.ReadUntil(" 1: ")) << caller.received;
  ASSERT_TRUE(caller.Type(door, "Cooked")) << caller.received;
  // Ctrl-C is a key here, not a signal: the door takes it, shows nothing and goes on.
  ASSERT_TRUE(door.WaitUntilWaiting());
  caller.Send("\x03");
  ASSERT_TRUE(Eventually([&] { return WaitingInput(slave) == 0; }, kReadTimeoutMs));
  ASSERT_TRUE(caller.Type(door, "!")) << caller.received;
  ASSERT_TRUE(door.WaitUntilWaiting());
  caller.Send("\r");
  ASSERT_TRUE(caller.ReadUntil(" 2: ")) << caller.received;
  ASSERT_TRUE(door.WaitUntilWaiting());
  caller.Send("\r");
  ASSERT_TRUE(caller.ReadUntil("<Q>uit: ")) << caller.received;
  ASSERT_TRUE(door.WaitUntilWaiting());
  caller.Send("s");
  ASSERT_TRUE(caller.ReadUntil("(Y/n): ")) << caller.received;
  ASSERT_TRUE(door.WaitUntilWaiting());
  caller.Send("n");
  EXPECT_EQ(door.Wait(kReadTimeoutMs), 0);
  caller.ReadUntil("no such text; takes what is left", 200);

  // Each key echoed once (by the door, not the pty too), CR LF left as it was sent,
  // and no ^C echoed back.
  EXPECT_EQ(caller.From(" 1: "),
            " 1: Cooked!\r\n 2: \r\n\r\n<S>ave Message  <L>ist Message  <E>dit Message  <Q>uit: \r\n\r\n\r\n"
            "Saving your logoff message .... Done!\r\n"
            "Would you like to download the user activity log? (Y/n): \r\n\r\n\r\n"
            "Thanks for leaving your words for the callers who follow you.\r\n"
            "Thanks for using this Halcyron product!\r\n ");
  EXPECT_NE(directory.Read("Quorlin.Log").find("\r\n\r\nCooked!\r\n"), std::string::npos);
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(TermiosDifference(cooked, after), "");
  close(slave);
  close(master);
}

}  // namespace
}  // namespace quorlin::testing
