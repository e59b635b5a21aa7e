/*
 * Checks how the text of a line address is parsed, written back and turned into a line. Tables of
 * cases go through ParseLineAddress: accepted forms are compared field by field and then with what
 * LineAddressText writes, refused ones with the exact reason. Further tests build an address from
 * an inherited descriptor number, using real pipes for open and closed numbers, and let an
 * override on EnvironmentLineFactory replace the environment setting. FOSSIL_COM2 is process-wide,
 * so the test that sets it also removes it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/line/line.h"
#include "platform/line/line_address.h"

namespace quorlin {
namespace {

using Kind = LineAddress::Kind;

TEST(LineAddressTest, EachFormGivesItsLine) {
  struct Case {
    const char* text;
    Kind kind;
    TelnetRole telnet;
    int descriptor;
    std::string pathOrHost;
    uint16_t tcpPort;
    const char* writtenAs;
  };
  // The written form is normalised, not echoed: empty text comes back as "stdio", and "fd:017" is
  // read as decimal 17 (octal would give 15) and written "fd:17". "stdiox" shows that the word
  // must match whole, otherwise the text is a device path. Brackets round an IPv6 host are dropped
  // from the field and put back in the text.
  const Case cases[] = {
      {"", Kind::kStdio, TelnetRole::kNone, -1, "", 0, "stdio"},
      {"stdio", Kind::kStdio, TelnetRole::kNone, -1, "", 0, "stdio"},
      {"telnet:", Kind::kStdio, TelnetRole::kServer, -1, "", 0, "telnet:stdio"},
      {"telnet:stdio", Kind::kStdio, TelnetRole::kServer, -1, "", 0, "telnet:stdio"},
      {"fd:3", Kind::kDescriptor, TelnetRole::kNone, 3, "", 0, "fd:3"},
      {"telnet:fd:017", Kind::kDescriptor, TelnetRole::kServer, 17, "", 0, "telnet:fd:17"},
      {"/dev/ttyS0", Kind::kDevice, TelnetRole::kNone, -1, "/dev/ttyS0", 0, "/dev/ttyS0"},
      {"telnet:/dev/pts/4", Kind::kDevice, TelnetRole::kServer, -1, "/dev/pts/4", 0, "telnet:/dev/pts/4"},
      {"stdiox", Kind::kDevice, TelnetRole::kNone, -1, "stdiox", 0, "stdiox"},
      {"tcp:127.0.0.1:2323", Kind::kTcp, TelnetRole::kNone, -1, "127.0.0.1", 2323, "tcp:127.0.0.1:2323"},
      {"tcp:localhost:1", Kind::kTcp, TelnetRole::kNone, -1, "localhost", 1, "tcp:localhost:1"},
      {"telnet:tcp:bbs.example.org:65535", Kind::kTcp, TelnetRole::kServer, -1, "bbs.example.org", 65535,
       "telnet:tcp:bbs.example.org:65535"},
      {"tcp:[::1]:8023", Kind::kTcp, TelnetRole::kNone, -1, "::1", 8023, "tcp:[::1]:8023"},
  };
  for (const Case& c : cases) {
    std::string reason;
    const std::optional<LineAddress> address = ParseLineAddress(c.text, reason);
    // This has to stop the test on failure, since the checks below dereference the optional.
    ASSERT_TRUE(address) << c.text << ": " << reason;
    EXPECT_EQ(address->kind, c.kind) << c.text;
    EXPECT_EQ(address->telnet, c.telnet) << c.text;
    EXPECT_EQ(address->IsStdio(), c.kind == Kind::kStdio) << c.text;
    EXPECT_EQ(address->descriptor, c.descriptor) << c.text;
    // One table column serves two fields: the host for TCP, the path for the other kinds, where
    // stdio and descriptors expect it empty.
    EXPECT_EQ(c.kind == Kind::kTcp ? address->host : address->path, c.pathOrHost) << c.text;
    EXPECT_EQ(address->tcpPort, c.tcpPort) << c.text;
    EXPECT_EQ(LineAddressText(*address), c.writtenAs) << c.text;
  }
}

TEST(LineAddressTest, BadFormsSayWhatIsWrong) {
  struct Case {
    const char* text;
    std::string reason;
  };
  // A telnet prefix does not show up in the reason. A missing port ("tcp:localhost") and an empty
  // one ("tcp:localhost:") give different reasons. 65536 is one above the highest port, and
  // 12345678901 does not fit in a 32-bit int.
  const Case cases[] = {
      {"fd:", "no descriptor number after \"fd:\""},
      {"telnet:fd:", "no descriptor number after \"fd:\""},
      {"fd:-1", "\"-1\" is not a descriptor number"},
      {"fd:12345678901", "\"12345678901\" is not a descriptor number"},
      {"tcp:", "no port in \"\": the line is \"tcp:HOST:PORT\", such as tcp:127.0.0.1:2323"},
      {"tcp:localhost", "no port in \"localhost\": the line is \"tcp:HOST:PORT\", such as tcp:127.0.0.1:2323"},
      {"tcp::2323", "no host before the port in \":2323\": the line is \"tcp:HOST:PORT\", such as "
                    "tcp:127.0.0.1:2323"},
      {"tcp:localhost:", "\"\" is not a TCP port (1 to 65535)"},
      {"tcp:localhost:0", "\"0\" is not a TCP port (1 to 65535)"},
      {"tcp:localhost:65536", "\"65536\" is not a TCP port (1 to 65535)"},
      {"tcp:localhost:123456", "\"123456\" is not a TCP port (1 to 65535)"},
      {"tcp:localhost:23x", "\"23x\" is not a TCP port (1 to 65535)"},
      {"tcp:::1:23", "an IPv6 host stands in brackets: tcp:[::1]:23"},
      {"tcp:[::1]23", "\"[::1]23\" is not \"tcp:HOST:PORT\", such as tcp:127.0.0.1:2323"},
      {"tcp:[::1", "\"[::1\" is not \"tcp:HOST:PORT\", such as tcp:127.0.0.1:2323"},
      {"tcp:[]:23", "no host before the port in \"[]:23\": the line is \"tcp:HOST:PORT\", such as "
                    "tcp:127.0.0.1:2323"},
  };
  for (const Case& c : cases) {
    // A fresh string for each case, so that a reason left from the case before cannot satisfy the
    // check.
    std::string reason;
    EXPECT_FALSE(ParseLineAddress(c.text, reason)) << c.text;
    EXPECT_EQ(reason, c.reason) << c.text;
  }
}

TEST(LineAddressTest, AnInheritedDescriptorThatIsNotOpenIsStdio) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const LineAddress open = InheritedLineAddress(ends[1], TelnetRole::kBoardSession);
  EXPECT_EQ(open.kind, Kind::kDescriptor);
  EXPECT_EQ(open.descriptor, ends[1]);
  EXPECT_EQ(open.telnet, TelnetRole::kBoardSession);
  close(ends[0]);
  close(ends[1]);
  // Nothing may open a descriptor between the two closes and this loop, or the number in ends[1]
  // could be in use again. The telnet role has to survive the fall back to stdio.
  for (const int descriptor : {-1, ends[1], 99999}) {
    const LineAddress closed = InheritedLineAddress(descriptor, TelnetRole::kBoardSession);
    EXPECT_TRUE(closed.IsStdio()) << descriptor;
    EXPECT_EQ(closed.telnet, TelnetRole::kBoardSession) << descriptor;
  }
  EXPECT_TRUE(InheritedLineAddress(-1, TelnetRole::kNone).IsStdio());
  // One the door opened itself, close-on-exec, was not handed over by the board.
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  // The descriptor is open this time, so only its close-on-exec flag can lead to stdio.
  EXPECT_TRUE(InheritedLineAddress(ends[0], TelnetRole::kNone).IsStdio());
  close(ends[0]);
  close(ends[1]);
}

TEST(LineFactoryOverrideTest, OneAddressServesEveryPortAndNamesItsOrigin) {
  EnvironmentLineFactory factory;
  setenv("FOSSIL_COM2", "fd:5", 1);
  // Ports count from 0 and the variables from 1, so port 1 is FOSSIL_COM2.
  EXPECT_FALSE(factory.IsStdio(1));
  EXPECT_EQ(factory.Origin(1), "FOSSIL_COM2=fd:5");
  std::string reason;
  factory.Override(*ParseLineAddress("telnet:stdio", reason), "--line telnet:stdio");
  // Ports -1 and 4 lie outside the range the environment serves; the override answers for them
  // too.
  for (const int port : {-1, 0, 1, 4}) {
    EXPECT_TRUE(factory.IsStdio(port)) << port;
    EXPECT_EQ(factory.Origin(port), "--line telnet:stdio") << port;
  }
  // A second override replaces the first. The descriptor's state matters only at Open: Make still
  // returns a line, which then gives the reason.
  factory.Override(*ParseLineAddress("fd:99999", reason), "DOOR32.SYS");
  EXPECT_FALSE(factory.IsStdio(1));
  std::unique_ptr<Line> line = factory.Make(4);
  EXPECT_FALSE(line->Open(reason));
  EXPECT_EQ(reason, "descriptor 99999 is not open");
  unsetenv("FOSSIL_COM2");
}

}  // namespace
}  // namespace quorlin
