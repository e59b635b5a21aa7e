/*
 * Runs lines against real kernel objects: socket pairs, loopback TCP, pipes and ptys. Some lines
 * come from EnvironmentLineFactory through a FOSSIL_COMn setting, others are built directly as
 * DescriptorLine or SerialLine. Fixtures own both ends, and a test writes at one end, reads at the
 * other, then checks bytes, carrier, reasons or terminal modes. The read helpers wait with a time
 * limit, so missing bytes fail a test rather than hang it. Environment, signal handlers and
 * standard descriptors belong to the whole process, so tests put them back or work in a forked
 * child.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/line/descriptor_line.h"
#include "platform/line/serial_line.h"
#include "platform/line/line.h"
#include "platform/time/signals.h"
#include "doubles/case_name.h"
#include "doubles/eventually.h"
#include "doubles/process_state.h"
#include "doubles/temp_dir.h"

namespace quorlin {
namespace {

using namespace std::string_literals;

// Long enough for the kernel to pass bytes along; the tests never wait this long.
constexpr int kEventWaitMs = 5000;

// Owns one descriptor and closes it at the end of its life; -1 stands for none. Copying is
// forbidden because two owners would close the same number twice, and the second close could hit a
// descriptor that has since been given that number.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  // Closes the held descriptor before taking the new one, so it must not be given the number it
  // already holds. Called without an argument it is how the tests hang up one end.
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Sets FOSSIL_COMn for one test and puts back what was there.
class ScopedSetting {
 public:
  // The port counts from 0 and the variable from 1: port 1 sets FOSSIL_COM2. A null value removes
  // the variable for the test.
  ScopedSetting(int port, const char* value) : name_("FOSSIL_COM" + std::to_string(port + 1)) {
    // The old value is copied before setenv runs, since the pointer from getenv may not outlive a
    // change to the variable.
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    if (value) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedSetting() {
    // An empty optional means the variable was unset, which is not the same as set to an empty
    // string, so the two are restored differently.
    if (saved_) {
      setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Installs a signal handler for one scope and puts the earlier one back, so that a test's SIGPIPE
// setting does not reach the tests after it.
class ScopedSignal {
 public:
  ScopedSignal(int signal, void (*handler)(int)) : signal_(signal) {
    previous_ = std::signal(signal, handler);
  }
  ~ScopedSignal() { std::signal(signal_, previous_); }

 private:
  int signal_;
  void (*previous_)(int);
};

// Also true when the far end has hung up, since poll reports hangup and error without being asked;
// the read that follows then finds the end. False after the full wait. poll ignores a negative
// descriptor, so passing one would only use up the wait.
bool WaitReadable(int fd) {
  pollfd watch{fd, POLLIN, 0};
  return poll(&watch, 1, kEventWaitMs) > 0;
}

// Reads from the line until `size` bytes came or the line is gone.
std::string ReadFromLine(Line& line, std::size_t size, bool* present = nullptr) {
  std::string received;
  bool stillThere = true;
  // ReadAvailable appends whatever has arrived, so the result can be longer than `size`. It is
  // shorter when the line goes or one wait runs out.
  while (received.size() < size && stillThere) {
    if (!WaitReadable(line.WaitDescriptor())) break;
    stillThere = line.ReadAvailable(received);
  }
  if (present) *present = stillThere;
  return received;
}

// Reads everything until the line reports the far end gone.
std::string ReadUntilGone(Line& line) {
  std::string received;
  // The limit on rounds stops a line that stays readable without ever reporting itself gone. Bytes
  // taken by the last call are kept, because they are appended before its answer is looked at.
  for (int rounds = 0; rounds < 1000; ++rounds) {
    const int fd = line.WaitDescriptor();
    if (fd < 0 || !WaitReadable(fd) || !line.ReadAvailable(received)) break;
  }
  return received;
}

// Reads the caller's end directly, past the Line under test. One read can bring more than `size`
// bytes, so a comparison with the expected text also catches extra bytes that came along. End of
// file, an error or a wait that runs out gives a short result.
std::string ReadFromDescriptor(int fd, std::size_t size) {
  std::string received;
  char buffer[4096];
  while (received.size() < size && WaitReadable(fd)) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  return received;
}

// Meant for short texts that fit the buffer in one write; a partial write counts as a failure. The
// assertion leaves only this helper, so the calling test goes on after it.
void WriteToDescriptor(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The factor 7 runs through all 256 byte values, and i / 251 shifts the sequence so that it does
// not simply repeat every 256 bytes. Byte 0 is 0, while byte 256 is (1792 + 1) & 255 = 1. A lost,
// doubled or swapped block therefore shows up in a comparison.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// Asking for the descriptor's flags changes nothing and fails when the number is not open.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// ---- Settings -----------------------------------------------------------------

TEST(LineFactoryTest, TellsWhichSettingsAreStdio) {
  struct Case {
    const char* value;  // nullptr: unset
    bool stdio;
  };
  const Case cases[] = {
      {nullptr, true},       {"", true},           {"stdio", true},
      {"telnet:stdio", true}, {"telnet:", true},    {"fd:3", false},
      {"telnet:fd:3", false}, {"/dev/ttyS0", false}, {"stdiox", false},
  };
  // The factory is built before any of the settings is made, so it has to look at the environment
  // when asked, not when constructed.
  EnvironmentLineFactory factory;
  for (const Case& c : cases) {
    ScopedSetting setting(1, c.value);
    EXPECT_EQ(factory.IsStdio(1), c.stdio) << (c.value ? c.value : "(unset)");
  }
  // A port outside 0 to 3 is not stdio, although an unset port inside the range is.
  EXPECT_FALSE(factory.IsStdio(-1));
  EXPECT_FALSE(factory.IsStdio(4));
}

TEST(LineFactoryTest, UnusableSettingsFailToOpenWithTheReason) {
  // The cases with fd:999 rest on this number being free in the test process.
  ASSERT_FALSE(IsOpen(999));
  struct Case {
    int port;
    const char* value;
    std::string reason;
  };
  // The text after "fd:" has to be a number as a whole: a leading space, a sign or a trailing
  // letter refuses it. In the last case the setting itself is usable, so only the port number can
  // be the cause.
  const Case cases[] = {
      {0, "fd:", "no descriptor number after \"fd:\""},
      {0, "telnet:fd:", "no descriptor number after \"fd:\""},
      {1, "fd:x", "\"x\" is not a descriptor number"},
      {1, "fd:3x", "\"3x\" is not a descriptor number"},
      {1, "fd:-1", "\"-1\" is not a descriptor number"},
      {1, "fd: 3", "\" 3\" is not a descriptor number"},
      {2, "fd:12345678901", "\"12345678901\" is not a descriptor number"},
      {2, "fd:999", "descriptor 999 is not open"},
      {3, "telnet:fd:999", "descriptor 999 is not open"},
      {3, "/nonexistent/quorlin-tty", "cannot open /nonexistent/quorlin-tty: No such file or directory"},
      {3, "/", "/ is a directory, not a serial port, a pty or a terminal"},
      {4, "stdio", "there is no FOSSIL port 4 (ports 0 to 3 are COM1 to COM4)"},
  };
  EnvironmentLineFactory factory;
  for (const Case& c : cases) {
    ScopedSetting setting(c.port, c.value);
    std::unique_ptr<Line> line = factory.Make(c.port);
    // An unusable setting still gives a line object; the reason comes out of Open.
    ASSERT_NE(line, nullptr) << c.value;
    std::string reason;
    EXPECT_FALSE(line->Open(reason)) << c.value;
    EXPECT_EQ(reason, c.reason) << c.value;
    // After a failed Open the other calls must still be possible: reads, writes and carrier answer
    // false, there is nothing to wait on, and Close does no harm.
    std::string received;
    EXPECT_FALSE(line->ReadAvailable(received)) << c.value;
    EXPECT_FALSE(line->Write("x")) << c.value;
    EXPECT_FALSE(line->CarrierPresent()) << c.value;
    EXPECT_EQ(line->WaitDescriptor(), -1) << c.value;
    line->Close();
  }
}

// A file named as a device line would be overwritten by the greeting: only a character
// device is opened, and nothing else is touched.
TEST(LineFactoryTest, PathThatIsNoDeviceIsNeitherOpenedNorWritten) {
  testing::TempDir dir("quorlin_line_");
  const std::string file = dir / "victim", fifo = dir / "fifo";
  const std::string victim = "1\n2\n3\n";
  // The temporary stream is closed at the end of this statement, so the content is in the file
  // before a line looks at it.
  std::ofstream(file, std::ios::binary) << victim;
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for reading, so that anything written into the FIFO would wait here.
  Descriptor fifoReader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // O_NONBLOCK let the open succeed without a writer. With a reader in place, a line that did open
  // the FIFO could write to it, and the read at the end of the test would see the bytes.
  ASSERT_GE(fifoReader.Get(), 0);
  struct Case {
    std::string setting;
    std::string reason;
  };
  const Case cases[] = {
      {file, file + " is a regular file, not a serial port, a pty or a terminal"},
      {"telnet:" + file, file + " is a regular file, not a serial port, a pty or a terminal"},
      {dir.path, dir.path + " is a directory, not a serial port, a pty or a terminal"},
      {fifo, fifo + " is a FIFO, not a serial port, a pty or a terminal"},
      {"telnet:" + fifo, fifo + " is a FIFO, not a serial port, a pty or a terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ScopedSetting setting(0, c.setting.c_str());
    // The factory is a temporary, gone after this statement, so the line must not depend on it.
    std::unique_ptr<Line> line = EnvironmentLineFactory().Make(0);
    std::string reason;
    EXPECT_FALSE(line->Open(reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_FALSE(line->Write("greeting"));
    line->Close();
  }
  EXPECT_EQ(testing::ReadFile(file), victim);
  char unexpected[16];
  // With no writer the read gives 0, and with a silent one it gives -1; only bytes that really
  // arrived make it positive.
  EXPECT_LE(read(fifoReader.Get(), unexpected, sizeof unexpected), 0) << "nothing reached the FIFO";
  EXPECT_TRUE(NotALineDevice(dir / "missing").empty()) << "left to the open, which names the error";
}

// A descriptor open on a file (a board's log, a wrong number in DOOR32.SYS) is no
// line: it is neither read as keys nor written, on a plain line or a telnet one.
TEST(LineFactoryTest, DescriptorOnARegularFileIsNeitherReadNorWritten) {
  testing::TempDir dir("quorlin_line_");
  const std::string file = dir / "board.log";
  const std::string content = "1\n2\n3\n";
  std::ofstream(file, std::ios::binary) << content;
  // Opened for reading and writing, so that the access mode cannot be what gets the descriptor
  // refused.
  Descriptor opened(open(file.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(opened.Get(), 0);
  const std::string number = std::to_string(opened.Get());
  for (const std::string& setting : {"fd:" + number, "telnet:fd:" + number}) {
    SCOPED_TRACE(setting);
    ScopedSetting scoped(0, setting.c_str());
    std::unique_ptr<Line> line = EnvironmentLineFactory().Make(0);
    std::string reason;
    EXPECT_FALSE(line->Open(reason));
    EXPECT_EQ(reason, "descriptor " + number + " is a regular file, not a socket, a pipe or a terminal");
    std::string keys;
    EXPECT_FALSE(line->ReadAvailable(keys));
    EXPECT_EQ(keys, "");
    EXPECT_FALSE(line->Write("greeting"));
  }
  EXPECT_EQ(testing::ReadFile(file), content);
}

// A character device that is no terminal (/dev/zero would feed the door NULs, /dev/mem
// would take the greeting) is refused too: by its class where the kernel tells it,
// else once opened, before anything is written.
TEST(LineFactoryTest, CharacterDeviceThatIsNoTerminalIsRefused) {
  for (const std::string device : {"/dev/null", "/dev/zero"}) {
    SCOPED_TRACE(device);
    SerialLine line(device);
    std::string reason;
    EXPECT_FALSE(line.Open(reason));
    // rfind from position 0 can match only at the start, so a result of 0 means the reason begins
    // with this text. The middle of the reason is left unchecked, and the next line checks its
    // end.
    EXPECT_EQ(reason.rfind(device + " is a character device ", 0), 0u) << reason;
    EXPECT_TRUE(reason.ends_with(", not a serial port, a pty or a terminal")) << reason;
    EXPECT_FALSE(line.Write("greeting"));
  }
  // The opposite case: a pty is a character device too, and it must be accepted, so the refusal
  // cannot be for the whole class. The master stays open throughout, because the slave's name
  // stops working without it.
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  Descriptor masterEnd(master), slaveEnd(slave);
  EXPECT_EQ(NotALineDevice(name), "") << "a pty is a line";
  SerialLine pty(name);
  std::string reason;
  EXPECT_TRUE(pty.Open(reason)) << reason;
  pty.Close();
}

TEST(LineFactoryTest, DescriptorOpenOnlyForReadingIsRefused) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A pipe's read end is open but cannot be written, while a plain fd:N setting uses its one
  // descriptor in both directions.
  Descriptor readEnd(ends[0]), writeEnd(ends[1]);
  const std::string value = "fd:" + std::to_string(readEnd.Get());
  ScopedSetting setting(0, value.c_str());
  EnvironmentLineFactory factory;
  std::unique_ptr<Line> line = factory.Make(0);
  std::string reason;
  EXPECT_FALSE(line->Open(reason));
  EXPECT_EQ(reason, "descriptor " + std::to_string(readEnd.Get()) + " is not open for writing");
}

// ---- A socket handed over as fd:N ---------------------------------------------------

class SocketLineTest : public ::testing::Test {
 protected:
  // Reset closes what was held before, so a test may call this again to get a fresh pair.
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    door.Reset(ends[0]);
    caller.Reset(ends[1]);
  }

  // The setting is undone when this returns, so the line must have taken what it needs from it by
  // then. A failed Open is reported, but the line is returned all the same.
  std::unique_ptr<Line> OpenLine(const std::string& prefix = "") {
    const std::string value = prefix + "fd:" + std::to_string(door.Get());
    ScopedSetting setting(1, value.c_str());
    std::unique_ptr<Line> line = EnvironmentLineFactory().Make(1);
    std::string reason;
    EXPECT_TRUE(line->Open(reason)) << reason;
    return line;
  }

  // The fixture holds the door's end as the board would, and the line only borrows it. A line
  // local to a test is destroyed before these members are.
  Descriptor door;
  Descriptor caller;
};

TEST_F(SocketLineTest, CarriesEveryByteBothWays) {
  std::unique_ptr<Line> line = OpenLine();
  EXPECT_EQ(line->WaitDescriptor(), door.Get());
  {
    // The handover gets its own scope so that it is over before the line is used again. A plain
    // socket is passed on as it is, the same descriptor for both directions.
    const ChildHandover handover = line->HandToChild();
    EXPECT_FALSE(handover.NeedsRelay());
    EXPECT_EQ(handover.Input(), door.Get());
    EXPECT_EQ(handover.Output(), door.Get());
  }
  // The s suffix keeps the NUL inside the string, where a plain literal would be cut short. Byte
  // 0xff has a meaning in telnet and 0x03 on a terminal; a plain line has to pass both through.
  const std::string bytes = "hello\r\n\x03\xff\x00\x1b[A"s;
  WriteToDescriptor(caller.Get(), bytes);
  EXPECT_EQ(ReadFromLine(*line, bytes.size()), bytes);
  EXPECT_TRUE(line->Write(bytes));
  EXPECT_EQ(ReadFromDescriptor(caller.Get(), bytes.size()), bytes);
  EXPECT_TRUE(line->CarrierPresent());
  // Silence is not a hangup: with nothing waiting, the read returns true at once and appends
  // nothing.
  std::string nothing;
  EXPECT_TRUE(line->ReadAvailable(nothing));
  EXPECT_EQ(nothing, "");
}

TEST_F(SocketLineTest, PeerClosingIsAHangupThatStays) {
  std::unique_ptr<Line> line = OpenLine();
  WriteToDescriptor(caller.Get(), "last words");
  // The bytes sent before the close are still in the socket, and they have to be delivered before
  // the line counts as gone.
  caller.Reset();
  EXPECT_EQ(ReadUntilGone(*line), "last words");
  std::string received;
  EXPECT_FALSE(line->ReadAvailable(received));
  EXPECT_FALSE(line->CarrierPresent());
  // Asked twice on purpose: once the carrier is lost, the answer must not change back.
  EXPECT_FALSE(line->CarrierPresent());
  EXPECT_EQ(line->WaitDescriptor(), -1);
  EXPECT_EQ(received, "");
}

TEST_F(SocketLineTest, WritingAfterThePeerClosedFailsWithoutKillingTheDoor) {
  // With the default action a SIGPIPE would end the whole test process, so Write has to fail
  // without raising it.
  ScopedSignal defaultPipeSignal(SIGPIPE, SIG_DFL);
  std::unique_ptr<Line> line = OpenLine();
  caller.Reset();
  EXPECT_FALSE(line->Write("anyone there?"));
  EXPECT_FALSE(line->CarrierPresent());
  EXPECT_FALSE(line->Write("x"));
}

TEST_F(SocketLineTest, ManyReadsWorthArriveWhole) {
  std::unique_ptr<Line> line = OpenLine();
  const std::string bytes = Pattern(300 * 1024);
  // The sender needs its own thread: the bytes can exceed the socket's buffer, and a write from
  // this thread would then wait for a reader that never gets its turn. The loop carries on after
  // partial writes.
  std::thread sender([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t count = write(caller.Get(), bytes.data() + done, bytes.size() - done);
      if (count <= 0) break;
      done += static_cast<std::size_t>(count);
    }
  });
  const std::string received = ReadFromLine(*line, bytes.size());
  sender.join();
  EXPECT_EQ(received.size(), bytes.size());
  // Compared inside EXPECT_TRUE so that a failure does not print hundreds of kilobytes.
  EXPECT_TRUE(received == bytes);
}

TEST_F(SocketLineTest, LongWriteToANonBlockingDescriptorArrivesWhole) {
  // On a non-blocking descriptor a full buffer makes write fail instead of wait. A megabyte gets
  // there, so the line has to wait for room and go on from where it stopped.
  fcntl(door.Get(), F_SETFL, fcntl(door.Get(), F_GETFL) | O_NONBLOCK);
  std::unique_ptr<Line> line = OpenLine();
  const std::string bytes = Pattern(1024 * 1024);
  std::string received;
  std::thread receiver([&] { received = ReadFromDescriptor(caller.Get(), bytes.size()); });
  EXPECT_TRUE(line->Write(bytes));
  // `received` belongs to the receiver thread until this join; only then may it be read here.
  receiver.join();
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

TEST_F(SocketLineTest, CloseLeavesTheBoardsDescriptorOpen) {
  std::unique_ptr<Line> line = OpenLine();
  line->Close();
  // A second Close is allowed. Neither Close nor the destructor, reached through reset below, may
  // close a descriptor that the board handed over.
  line->Close();
  EXPECT_TRUE(IsOpen(door.Get()));
  EXPECT_FALSE(line->Write("x"));
  line.reset();
  EXPECT_TRUE(IsOpen(door.Get()));
}

// At the very end (the door's record still to send), Release lets go of the board's
// descriptor: the caller's connection ends unless the board holds it. A telnet line
// lets go of its inner line the same way.
TEST_F(SocketLineTest, ReleaseEndsTheCallersConnectionWhileTheDoorRuns) {
  for (const char* prefix : {"", "telnet:"}) {
    SCOPED_TRACE(*prefix ? prefix : "plain");
    // Gives each round a connection of its own, since the round before has released its one.
    SetUp();
    std::unique_ptr<Line> line = OpenLine(prefix);
    line->Close();
    // What the caller's end reads once the bytes sent (a telnet line's offers) are taken.
    const auto afterTheBytes = [this] {
      char byte = 0;
      ssize_t count;
      while ((count = recv(caller.Get(), &byte, 1, MSG_DONTWAIT)) > 0) {
      }
      // 0 means the connection has ended, -1 that it is open with nothing waiting. MSG_DONTWAIT
      // keeps the second case from blocking the test.
      return count;
    };
    EXPECT_EQ(afterTheBytes(), -1) << "Close alone keeps the connection";
    line->Release();
    EXPECT_EQ(afterTheBytes(), 0) << "the caller's end is closed";
    EXPECT_TRUE(IsOpen(door.Get())) << "the descriptor's number stays taken, by /dev/null";
  }
}

// The same with the caller on every standard descriptor, as inetd hands it over:
// in a child, which stays until the test has looked.
TEST(StdioLineRelease, LetsGoOfStandardInputOutputAndErrorAlike) {
  // `ends` is the caller's connection. `looked` holds the child in place: the child reads from it,
  // and that read ends only when the parent closes its write end.
  int ends[2], looked[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  ASSERT_EQ(pipe(looked), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child drops its copies of the parent's ends. If it kept looked[1], its own read would
    // never see the end of the pipe.
    close(ends[1]);
    close(looked[1]);
    // After this loop and the close, descriptors 0, 1 and 2 are the only ones in the child that
    // hold the connection. The line is told of 0 and 1 only, so the caller sees the end only if
    // Release lets go of 2 as well.
    for (const int descriptor : {0, 1, 2}) dup2(ends[0], descriptor);
    close(ends[0]);
    DescriptorLine line(STDIN_FILENO, STDOUT_FILENO);
    std::string reason;
    // The child leaves with _exit so that it does not run the test runner's exit handlers or flush
    // its copied output. Code 2 means the line did not open, 3 that the wait on the pipe failed.
    if (!line.Open(reason)) _exit(2);
    line.Close();
    line.Release();
    char done = 0;
    _exit(read(looked[0], &done, 1) >= 0 ? 0 : 3);
  }
  // The parent's copy has to go as well, or the connection would stay open whatever the child
  // released.
  close(ends[0]);
  close(looked[0]);
  pollfd watch{ends[1], POLLIN, 0};
  EXPECT_EQ(poll(&watch, 1, kEventWaitMs), 1) << "the caller's end was not closed";
  char byte = 0;
  EXPECT_EQ(recv(ends[1], &byte, 1, MSG_DONTWAIT), 0);
  // A result of 0 means the child has not exited, so the end seen above came from Release and not
  // from the process ending.
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the door was still running";
  close(looked[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ends[1]);
}

// The door is the telnet server: it offers echo and go-ahead suppression at once,
// refuses the client's WILL ECHO, keeps all of it out of the keys, and offers 8-bit
// data when it first sends it.
TEST_F(SocketLineTest, TelnetFramingIsRemovedAcrossReadsAndAnswered) {
  std::unique_ptr<Line> line = OpenLine("telnet:");
  // Two offers of three bytes: ff fb 01 is WILL ECHO and ff fb 03 is WILL SUPPRESS-GO-AHEAD.
  EXPECT_EQ(ReadFromDescriptor(caller.Get(), 6), "\xff\xfb\x01\xff\xfb\x03"s);
  // The cuts fall inside a command, between CR and NUL, inside a subnegotiation and before its
  // closing f0, so the decoder has to keep its state between reads. WILL ECHO and the terminal
  // type block vanish, CR NUL becomes CR, and ff ff becomes one ff: what is left is "ab\rc\xff"
  // and "d". Split literals such as "\x01" "b" keep the hex escape from swallowing the letter.
  const std::string pieces[] = {"a\xff"s, "\xfb\x01" "b\r"s, "\0c\xff\xfa\x18"s,
                                "\x00" "ANSI\xff"s, "\xf0\xff\xff" "d"s};
  std::string received;
  for (const std::string& piece : pieces) {
    WriteToDescriptor(caller.Get(), piece);
    // Waiting for each piece makes the line read it alone, before the next one can join it.
    ASSERT_TRUE(WaitReadable(line->WaitDescriptor()));
    ASSERT_TRUE(line->ReadAvailable(received));
  }
  EXPECT_EQ(received, "ab\rc\xff" "d"s);
  EXPECT_TRUE(line->HandToChild().NeedsRelay()) << "lrzsz speaks no telnet";
  // The first byte above 127 comes with the offer of BINARY, in the same write.
  EXPECT_TRUE(line->Write("x\xffy"));
  // Ten bytes: ff fe 01 (DONT ECHO) answers the client's WILL ECHO, ff fb 00 offers BINARY, and
  // then come the four data bytes, x ff ff y, with the ff doubled.
  EXPECT_EQ(ReadFromDescriptor(caller.Get(), 10), "\xff\xfe\x01\xff\xfb\x00" "x\xff\xffy"s);
  EXPECT_TRUE(line->Write("\x81"));
  // BINARY has been offered already, so the second high byte travels alone.
  EXPECT_EQ(ReadFromDescriptor(caller.Get(), 1), "\x81");
  caller.Reset();
  EXPECT_EQ(ReadUntilGone(*line), "");
  EXPECT_FALSE(line->CarrierPresent());
}

// ---- A TCP connection the door opens ------------------------------------------------

class TcpLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_GE(listener.Get(), 0);
    // The port stays 0, which lets the kernel pick a free one; getsockname below tells which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes a connection into this queue before accept is called, so one thread can
    // open the line first and accept afterwards.
    ASSERT_EQ(listen(listener.Get(), 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
  }

  // Returns the line unopened, so that a test can also look at an Open that fails.
  std::unique_ptr<Line> MakeLine(const std::string& prefix = "") {
    const std::string value = prefix + "tcp:127.0.0.1:" + std::to_string(port);
    ScopedSetting setting(3, value.c_str());
    return EnvironmentLineFactory().Make(3);
  }

  Descriptor listener;
  int port = 0;
};

TEST_F(TcpLineTest, ConnectsWithoutDelayCarriesBytesAndClosesItsSocket) {
  std::unique_ptr<Line> line = MakeLine();
  std::string reason;
  ASSERT_TRUE(line->Open(reason)) << reason;
  Descriptor board(accept(listener.Get(), nullptr, nullptr));
  ASSERT_GE(board.Get(), 0);
  // Kept because the line stops naming the descriptor once closed, and the check after Close needs
  // the number.
  const int fd = line->WaitDescriptor();
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
  EXPECT_NE(noDelay, 0) << "an echoed key must leave at once";
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "no program the door runs inherits it unasked";
  WriteToDescriptor(board.Get(), "keys\xff"s);
  EXPECT_EQ(ReadFromLine(*line, 5), "keys\xff"s);
  EXPECT_TRUE(line->Write("screen"));
  EXPECT_EQ(ReadFromDescriptor(board.Get(), 6), "screen");
  line->Close();
  // Unlike a descriptor from the board, this socket was opened by the line itself, so Close has to
  // close it.
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(ReadFromDescriptor(board.Get(), 1), "") << "the board sees the door hang up";
}

TEST_F(TcpLineTest, ABoardThatIsNotListeningIsAClearFailure) {
  // With the listener closed, nothing accepts on the port the fixture had, so the connection is
  // refused at once. The telnet layer passes the inner line's reason on unchanged.
  listener.Reset();
  std::unique_ptr<Line> line = MakeLine("telnet:");
  std::string reason;
  EXPECT_FALSE(line->Open(reason));
  EXPECT_EQ(reason, "cannot connect to 127.0.0.1 port " + std::to_string(port) + ": Connection refused");
  EXPECT_EQ(line->WaitDescriptor(), -1);
}

// ---- A pipe pair ----------------------------------------------------------------

// One pipe from the caller to the door and one back.
void MakePipes(Descriptor& doorIn, Descriptor& callerOut, Descriptor& callerIn, Descriptor& doorOut) {
  // `in` and `out` are seen from the door: it reads in[0] and writes out[1], and the caller has
  // the other two ends. A failed assertion leaves only this helper, so a caller that must stop has
  // to check for it.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  doorIn.Reset(in[0]);
  callerOut.Reset(in[1]);
  callerIn.Reset(out[0]);
  doorOut.Reset(out[1]);
}

class PipeLineTest : public ::testing::Test {
 protected:
  void SetUp() override { MakePipes(doorIn, callerOut, callerIn, doorOut); }

  Descriptor doorIn, callerOut, callerIn, doorOut;
};

TEST_F(PipeLineTest, ReadsOneAndWritesTheOther) {
  DescriptorLine line(doorIn.Get(), doorOut.Get());
  std::string reason;
  ASSERT_TRUE(line.Open(reason)) << reason;
  {
    const ChildHandover handover = line.HandToChild();
    // With a pair of pipes the two directions are different descriptors, and a child has to get
    // each in its proper place.
    EXPECT_EQ(handover.Input(), doorIn.Get());
    EXPECT_EQ(handover.Output(), doorOut.Get());
  }
  WriteToDescriptor(callerOut.Get(), "keys\x03");
  EXPECT_EQ(ReadFromLine(line, 5), "keys\x03");
  EXPECT_TRUE(line.Write("screen\r\n"));
  EXPECT_EQ(ReadFromDescriptor(callerIn.Get(), 8), "screen\r\n");
  line.Drain();
  // Only the caller's sending side closes, and the pipe towards the caller still has its reader.
  // End of input alone must count as the line being gone.
  callerOut.Reset();
  EXPECT_EQ(ReadUntilGone(line), "");
  EXPECT_FALSE(line.CarrierPresent());
}

TEST_F(PipeLineTest, CarrierDropsWhenTheWriterClosesEvenBeforeAnyRead) {
  DescriptorLine line(doorIn.Get(), doorOut.Get());
  std::string reason;
  ASSERT_TRUE(line.Open(reason)) << reason;
  EXPECT_TRUE(line.CarrierPresent());
  callerOut.Reset();
  // Nothing has been read yet, so the carrier check itself has to notice that the writer has gone.
  EXPECT_FALSE(line.CarrierPresent());
  std::string received;
  EXPECT_FALSE(line.ReadAvailable(received));
}

TEST_F(PipeLineTest, WritingToAClosedPipeFails) {
  ScopedSignal ignoredPipeSignal(SIGPIPE, SIG_IGN);  // as the door runs
  DescriptorLine line(doorIn.Get(), doorOut.Get());
  std::string reason;
  ASSERT_TRUE(line.Open(reason)) << reason;
  // A write to a pipe cannot suppress SIGPIPE the way a socket send can, hence the ignored signal.
  // The input pipe is still open here, so it is the failed write that marks the line as gone.
  callerIn.Reset();
  EXPECT_FALSE(line.Write("lost"));
  EXPECT_FALSE(line.CarrierPresent());
}

// The factory's stdio line really uses descriptors 0 and 1. No assertion may run
// while they point at the pipes, since the test runner prints through descriptor 1.
TEST_F(PipeLineTest, StdioIsDescriptorsZeroAndOne) {
  const int savedIn = dup(STDIN_FILENO), savedOut = dup(STDOUT_FILENO);
  ASSERT_GE(savedIn, 0);
  ASSERT_GE(savedOut, 0);
  WriteToDescriptor(callerOut.Get(), "ping");
  // Empties the runner's buffered output first; otherwise it could end up in the pipe and be taken
  // for the line's own bytes.
  fflush(stdout);
  dup2(doorIn.Get(), STDIN_FILENO);
  dup2(doorOut.Get(), STDOUT_FILENO);

  ScopedSetting setting(0, "stdio");
  std::unique_ptr<Line> line = EnvironmentLineFactory().Make(0);
  std::string reason;
  // From here until the standard descriptors are restored, results only go into local variables,
  // which are checked afterwards.
  const bool opened = line->Open(reason);
  const std::string received = opened ? ReadFromLine(*line, 4) : "";
  const bool written = opened && line->Write("pong");
  int input = -1, output = -1;
  {
    const ChildHandover handover = line->HandToChild();
    input = handover.Input();
    output = handover.Output();
  }
  line->Close();

  dup2(savedIn, STDIN_FILENO);
  dup2(savedOut, STDOUT_FILENO);
  close(savedIn);
  close(savedOut);
  ASSERT_TRUE(opened) << reason;
  EXPECT_EQ(received, "ping");
  EXPECT_TRUE(written);
  EXPECT_EQ(ReadFromDescriptor(callerIn.Get(), 4), "pong");
  EXPECT_EQ(input, STDIN_FILENO);
  EXPECT_EQ(output, STDOUT_FILENO);
}

// ---- A pty slave named as a device ---------------------------------------------------

std::string DescribeModes(const termios& modes) {
  // Writes the complete terminal state as text, control characters included, so that two states
  // can be compared with EXPECT_EQ and a failure shows the difference.
  char flags[160];
  std::snprintf(flags, sizeof flags, "iflag=%o oflag=%o cflag=%o lflag=%o in=%u out=%u cc=", modes.c_iflag,
                modes.c_oflag, modes.c_cflag, modes.c_lflag, static_cast<unsigned>(cfgetispeed(&modes)),
                static_cast<unsigned>(cfgetospeed(&modes)));
  std::string text = flags;
  for (const cc_t control : modes.c_cc) {
    // Two hex digits and the closing NUL: a control character is one byte, so ff is the longest
    // value.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", control);
    text += hex;
  }
  return text;
}

class PtyLineTest : public ::testing::Test {
 protected:
  // The slave stays open in the fixture, so its modes can be read whatever the line does with its
  // own descriptor.
  void SetUp() override {
    int masterFd = -1, slaveFd = -1;
    char name[256];
    ASSERT_EQ(openpty(&masterFd, &slaveFd, name, nullptr, nullptr), 0);
    master.Reset(masterFd);
    slave.Reset(slaveFd);
    path = name;
    termios modes{};
    ASSERT_EQ(tcgetattr(slave.Get(), &modes), 0);
    // A set speed makes a change by the line visible. `original` is taken only after this, so it
    // includes the speed.
    cfsetispeed(&modes, B2400);
    cfsetospeed(&modes, B2400);
    ASSERT_EQ(tcsetattr(slave.Get(), TCSANOW, &modes), 0);
    original = CurrentModes();
  }

  std::unique_ptr<Line> OpenLine(const std::string& prefix = "") {
    ScopedSetting setting(2, (prefix + path).c_str());
    std::unique_ptr<Line> line = EnvironmentLineFactory().Make(2);
    std::string reason;
    EXPECT_TRUE(line->Open(reason)) << reason;
    return line;
  }

  std::string CurrentModes() const {
    termios modes{};
    if (tcgetattr(slave.Get(), &modes) != 0) return "unreadable";
    return DescribeModes(modes);
  }

  // The modes that matter to a caller, as words.
  std::string Rawness() const {
    termios modes{};
    if (tcgetattr(slave.Get(), &modes) != 0) return "unreadable";
    // Single flags are tested as bits, but the character size is a field of several bits, so it is
    // masked with CSIZE and compared as a whole.
    auto on = [](tcflag_t flags, tcflag_t bit) { return (flags & bit) ? "1" : "0"; };
    return "echo="s + on(modes.c_lflag, ECHO) + " icanon=" + on(modes.c_lflag, ICANON) +
           " isig=" + on(modes.c_lflag, ISIG) + " icrnl=" + on(modes.c_iflag, ICRNL) +
           " ixon=" + on(modes.c_iflag, IXON) + " opost=" + on(modes.c_oflag, OPOST) +
           " cs8=" + ((modes.c_cflag & CSIZE) == CS8 ? "1" : "0") +
           " speed=" + (cfgetospeed(&modes) == B2400 ? "2400" : "changed");
  }

  Descriptor master;
  Descriptor slave;
  std::string path;
  std::string original;
};

// The two differ only in the flags that raw mode clears; character size and speed must be the same
// before and after.
constexpr const char* kRaw = "echo=0 icanon=0 isig=0 icrnl=0 ixon=0 opost=0 cs8=1 speed=2400";
constexpr const char* kCooked = "echo=1 icanon=1 isig=1 icrnl=1 ixon=1 opost=1 cs8=1 speed=2400";

TEST_F(PtyLineTest, OpenSwitchesToRawModeKeepingTheSpeed) {
  // Without this starting point, finding raw modes below would not show that Open had set them.
  ASSERT_EQ(Rawness(), kCooked);
  std::unique_ptr<Line> line = OpenLine();
  EXPECT_EQ(Rawness(), kRaw);
  // XOFF before XON, so that flow control left on fails the test rather than stops it.
  const std::string keys = "ab\r\n\x03\x1a\x13\x11\x7f"s;
  // Cooked modes would alter these keys: CR would turn into LF, 03 and 1a would raise signals, 13
  // and 11 would stop and start output, and 7f would erase.
  WriteToDescriptor(master.Get(), keys);
  EXPECT_EQ(ReadFromLine(*line, keys.size()), keys);
  // Anything echoed would reach the master ahead of what the line writes.
  EXPECT_TRUE(line->Write("x\n\r\n"));
  line->Drain();
  // With output processing on, each LF would gain a CR, and the text would arrive as
  // "x\r\n\r\r\n".
  EXPECT_EQ(ReadFromDescriptor(master.Get(), 4), "x\n\r\n");
  EXPECT_TRUE(line->CarrierPresent());
}

TEST_F(PtyLineTest, CloseGivesTheModesBack) {
  std::unique_ptr<Line> line = OpenLine();
  line->Close();
  EXPECT_EQ(CurrentModes(), original);
  // The second Close must leave the restored modes as they are.
  line->Close();
  EXPECT_EQ(CurrentModes(), original);
  EXPECT_EQ(line->WaitDescriptor(), -1);
}

TEST_F(PtyLineTest, ChildGetsTheOriginalModesAndTheDoorRawAgainAfter) {
  std::unique_ptr<Line> line = OpenLine();
  const int fd = line->WaitDescriptor();
  {
    // The handover's lifetime is the child's turn: creating it restores the original modes and
    // blocking mode, and its destruction at the end of the block makes the line raw and
    // non-blocking again.
    const ChildHandover handover = line->HandToChild();
    EXPECT_FALSE(handover.NeedsRelay());
    EXPECT_EQ(handover.Input(), fd);
    EXPECT_EQ(handover.Output(), fd);
    EXPECT_EQ(CurrentModes(), original);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "programs expect a blocking line";
  }
  EXPECT_EQ(Rawness(), kRaw);
  EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(PtyLineTest, MasterClosingIsAHangup) {
  std::unique_ptr<Line> line = OpenLine();
  const int fd = line->WaitDescriptor();
  master.Reset();
  // A closed master makes the slave's descriptor readable through the hangup; the read that
  // follows finds no keys and reports the line as gone.
  EXPECT_TRUE(WaitReadable(fd));
  std::string received;
  EXPECT_FALSE(line->ReadAvailable(received));
  EXPECT_FALSE(line->CarrierPresent());
  EXPECT_FALSE(line->Write("x"));
  line->Close();
}

TEST_F(PtyLineTest, TelnetOverADevice) {
  std::unique_ptr<Line> line = OpenLine("telnet:");
  // DO ECHO agrees to the door's offer: no answer is owed.
  WriteToDescriptor(master.Get(), "a\xff\xfd\x01" "b\r\0"s);
  // From "a", ff fd 01 (DO ECHO), "b", CR and NUL only three keys remain, as the NUL after CR is
  // dropped.
  EXPECT_EQ(ReadFromLine(*line, 3), "ab\r");
  // A byte above 127 goes with the offer of BINARY.
  EXPECT_TRUE(line->Write("\xff"));
  // Eleven bytes: six for the two offers made on opening, three for the BINARY offer, and two for
  // the doubled ff. A reply to DO ECHO would show up among them.
  EXPECT_EQ(ReadFromDescriptor(master.Get(), 11), "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xff"s);
  line->Close();
  EXPECT_EQ(CurrentModes(), original);
}

// ---- A caller who stopped reading -------------------------------------------------

enum class LineKind { kPty, kPipes, kSocketpair };

struct StallCase {
  const char* name;
  LineKind kind;
  int signal;
};
// GoogleTest finds this function by its argument type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

// The state letter of a process, from /proc/<pid>/stat ('S' while it sleeps).
class StalledWrite : public ::testing::TestWithParam<StallCase> {};

// A write the caller's full buffer holds up gives way to one hangup or terminate
// signal, so that the door can close the call; the board's descriptors stay blocking.
TEST_P(StalledWrite, OneSignalEndsItAndTheLineCountsAsGone) {
  const StallCase& c = GetParam();
  // A pty and a socket pair carry both directions on doorIn, so doorOut and callerOut stay empty
  // for them.
  Descriptor doorIn, doorOut, callerIn, callerOut;
  if (c.kind == LineKind::kPty) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    callerIn.Reset(master);
    doorIn.Reset(slave);
  } else if (c.kind == LineKind::kPipes) {
    ASSERT_NO_FATAL_FAILURE(MakePipes(doorIn, callerOut, callerIn, doorOut));
  } else {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    callerIn.Reset(pair[0]);
    doorIn.Reset(pair[1]);
  }
  const int readFd = doorIn.Get();
  // Falls back to doorIn where one descriptor serves both directions.
  const int writeFd = doorOut.Get() >= 0 ? doorOut.Get() : doorIn.Get();
  fflush(stdout);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // The signals' flags are the process's own, so the writer runs apart from the tests.
    InstallSignalHandlers();
    DescriptorLine line(readFd, writeFd);
    std::string reason;
    if (!line.Open(reason)) _exit(3);
    // Four megabytes are more than these buffers take by default, so the write has to stall with
    // nobody reading.
    const bool written = line.Write(std::string(4 * 1024 * 1024, 'x'));
    const bool present = line.CarrierPresent();
    // 0 is the expected end: the write failed and the line counts as gone. 1 and 2 tell which half
    // went wrong, and 3 above means the line never opened.
    _exit(written ? 1 : present ? 2 : 0);
  }
  // The caller takes nothing: once bytes have arrived and the writer sleeps, it is
  // held up by the full buffer.
  EXPECT_TRUE(WaitReadable(callerIn.Get()));
  EXPECT_TRUE(testing::Eventually([&] { return testing::ProcessState(writer) == 'S'; }));
  // The flag belongs to the open file, which parent and child share, so a change made by the
  // writer would be visible here. It is checked while the write is still held up.
  EXPECT_EQ(fcntl(writeFd, F_GETFL) & O_NONBLOCK, 0) << "the board's descriptor was changed";
  kill(writer, c.signal);
  int status = -1;
  // Polled rather than waited for, so that a writer the signal does not free becomes a failed test
  // and not a hang. Such a writer is then killed and collected below.
  const bool ended = testing::Eventually([&] { return waitpid(writer, &status, WNOHANG) == writer; });
  if (!ended) {
    kill(writer, SIGKILL);
    waitpid(writer, &status, 0);
  }
  ASSERT_TRUE(ended) << "the write still waits after the signal";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write went through, 2: the line still counts as there";
}

// Each of the three kinds of line meets both signals, because SIGTERM and SIGHUP have to end a
// held-up write alike.
INSTANTIATE_TEST_SUITE_P(
    Lines, StalledWrite,
    ::testing::Values(StallCase{"PtyTerminate", LineKind::kPty, SIGTERM},
                      StallCase{"PtyHangup", LineKind::kPty, SIGHUP},
                      StallCase{"PipesTerminate", LineKind::kPipes, SIGTERM},
                      StallCase{"PipesHangup", LineKind::kPipes, SIGHUP},
                      StallCase{"SocketpairTerminate", LineKind::kSocketpair, SIGTERM},
                      StallCase{"SocketpairHangup", LineKind::kSocketpair, SIGHUP}),
    testing::CaseName());

}  // namespace
}  // namespace quorlin
