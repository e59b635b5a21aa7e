#pragma once
// How a caller's line is named: in FOSSIL_COM1 to FOSSIL_COM4, in a --line option,
// or by the descriptor a DOOR32.SYS gives.
//
//   stdio (or nothing)   the door's standard input and output
//   fd:N                 inherited descriptor N, read and written both ways
//   tcp:HOST:PORT        a TCP connection the door opens to a board that listens
//                        (HOST may be a name, an IPv4 address or [an IPv6 address])
//   anything else        a device path: a serial port, a USB adapter, a pty
//
// Each may follow "telnet:": the line then carries raw telnet and the door is the
// telnet server on it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorlin {

// What the door does about telnet on a line.
enum class TelnetRole {
  kNone,        // the bytes are the caller's keys and screen as they stand
  kServer,      // raw telnet, the door alone serves it: it offers ECHO and SGA at
                // the start and answers every request
  kBoardSession // raw telnet whose session the board set up: requests are
                // answered, nothing is offered at the start (DOOR32.SYS type 2)
};

struct LineAddress {
  enum class Kind { kStdio, kDescriptor, kDevice, kTcp };
  Kind kind = Kind::kStdio;
  int descriptor = -1;   // kDescriptor
  std::string path;      // kDevice
  std::string host;      // kTcp, without brackets
  uint16_t tcpPort = 0;  // kTcp, 1 to 65535
  TelnetRole telnet = TelnetRole::kNone;

  // True when the line is the door's standard input and output.
  bool IsStdio() const { return kind == Kind::kStdio; }
};

// The address the text names (the forms above), or nothing with the reason it names
// no line, as the sysop reads it: "\"x\" is not a descriptor number".
std::optional<LineAddress> ParseLineAddress(std::string_view text, std::string& reason);

// The line a DOOR32.SYS names by its descriptor (its line 2). A descriptor that is
// not open, such as the -1 that ENiGMA writes, or one the door opened itself
// (close-on-exec, so not inherited), means the caller is on standard input and
// output; the telnet role holds either way.
LineAddress InheritedLineAddress(int descriptor, TelnetRole telnet);

// The address written as ParseLineAddress reads it ("telnet:fd:3"); a board session is
// written "telnet:" as well.
std::string LineAddressText(const LineAddress& address);

}  // namespace quorlin
