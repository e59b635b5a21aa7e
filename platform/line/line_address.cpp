/*
 * Turns the text that names a caller's line into a LineAddress and back again. Parsing takes off a
 * telnet prefix first, then tries the stdio, descriptor and TCP forms in turn; whatever is left
 * counts as a device path, so a misspelt prefix comes back as a path and not as an error. The
 * helpers fill in the reason when they fail, and write to the address only once their whole part
 * has passed. A descriptor number from a drop file skips the text and is checked with the system
 * instead.
 */
#include "platform/line/line_address.h"

#include <fcntl.h>

namespace quorlin {
namespace {

constexpr std::string_view kTelnetPrefix = "telnet:";
constexpr std::string_view kDescriptorPrefix = "fd:";
constexpr std::string_view kTcpPrefix = "tcp:";
constexpr std::string_view kStdio = "stdio";
// More digits than any descriptor number can have; also keeps the parse from overflowing.
constexpr std::size_t kMaxDescriptorDigits = 9;
constexpr std::size_t kMaxPortDigits = 5;
constexpr unsigned kHighestTcpPort = 65535;

// The value of a plain decimal number of at most maxDigits digits; nothing otherwise.
std::optional<unsigned> DecimalNumber(std::string_view digits, std::size_t maxDigits) {
  // The length is checked before any arithmetic: nine digits give at most 999999999, which fits
  // both unsigned and the int a descriptor is kept in. A sign or a space fails the digit test, so
  // "-1" is refused, while leading zeros pass: "007" gives 7.
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  unsigned number = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + unsigned(digit - '0');
  }
  return number;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool ParseDescriptor(std::string_view digits, LineAddress& address, std::string& reason) {
  if (digits.empty()) {
    reason = "no descriptor number after \"fd:\"";
    return false;
  }
  const std::optional<unsigned> number = DecimalNumber(digits, kMaxDescriptorDigits);
  if (!number) {
    reason = Quoted(digits) + " is not a descriptor number";
    return false;
  }
  address.kind = LineAddress::Kind::kDescriptor;
  address.descriptor = int(*number);
  return true;
}

// HOST:PORT, where a host with colons in it (IPv6) stands in brackets.
bool ParseTcp(std::string_view hostAndPort, LineAddress& address, std::string& reason) {
  const std::string example = "\"tcp:HOST:PORT\", such as tcp:127.0.0.1:2323";
  std::string_view host;
  std::string_view port;
  if (hostAndPort.starts_with('[')) {
    const std::size_t close = hostAndPort.find(']');
    // A colon must follow the bracket directly. When the bracket ends the text, substr starts at
    // the very end and gives an empty view, so "[::1]" is refused without an exception. In
    // "[::1]:23" close is 4, the host is the three characters from 1 and the port starts at 6.
    if (close == std::string_view::npos || hostAndPort.substr(close + 1, 1) != ":") {
      reason = Quoted(hostAndPort) + " is not " + example;
      return false;
    }
    host = hostAndPort.substr(1, close - 1);
    port = hostAndPort.substr(close + 2);
  } else {
    // Splitting at the last colon leaves any earlier one in the host, which gives away an IPv6
    // address without brackets: "::1:23" splits into "::1" and "23", and the reason shows it as
    // tcp:[::1]:23.
    const std::size_t colon = hostAndPort.rfind(':');
    if (colon == std::string_view::npos) {
      reason = "no port in " + Quoted(hostAndPort) + ": the line is " + example;
      return false;
    }
    host = hostAndPort.substr(0, colon);
    port = hostAndPort.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) {
      reason = "an IPv6 host stands in brackets: tcp:[" + std::string(host) + "]:" + std::string(port);
      return false;
    }
  }
  if (host.empty()) {
    reason = "no host before the port in " + Quoted(hostAndPort) + ": the line is " + example;
    return false;
  }
  const std::optional<unsigned> number = DecimalNumber(port, kMaxPortDigits);
  // Five digits still reach 99999, so the range is checked before the cast to uint16_t, where
  // 65536 would wrap to 0.
  if (!number || *number == 0 || *number > kHighestTcpPort) {
    reason = Quoted(port) + " is not a TCP port (1 to 65535)";
    return false;
  }
  address.kind = LineAddress::Kind::kTcp;
  address.host = host;
  address.tcpPort = uint16_t(*number);
  return true;
}

}  // namespace

std::optional<LineAddress> ParseLineAddress(std::string_view text, std::string& reason) {
  LineAddress address;
  // The prefix is taken off once and the role stays set whichever form follows. "telnet:" alone
  // leaves empty text, which means telnet over stdio.
  if (text.starts_with(kTelnetPrefix)) {
    address.telnet = TelnetRole::kServer;
    text.remove_prefix(kTelnetPrefix.size());
  }
  if (text.empty() || text == kStdio) return address;
  if (text.starts_with(kDescriptorPrefix)) {
    if (!ParseDescriptor(text.substr(kDescriptorPrefix.size()), address, reason)) return std::nullopt;
    return address;
  }
  if (text.starts_with(kTcpPrefix)) {
    if (!ParseTcp(text.substr(kTcpPrefix.size()), address, reason)) return std::nullopt;
    return address;
  }
  address.kind = LineAddress::Kind::kDevice;
  address.path = text;
  return address;
}

LineAddress InheritedLineAddress(int descriptor, TelnetRole telnet) {
  LineAddress address;
  address.telnet = telnet;
  // Only a descriptor that came through the exec counts. The door's own are all
  // close-on-exec, so a number the board wrote without handing the descriptor over
  // never names the door's own wake-up pipe as the caller's line.
  const int flags = descriptor >= 0 ? fcntl(descriptor, F_GETFD) : -1;
  if (flags != -1 && (flags & FD_CLOEXEC) == 0) {
    address.kind = LineAddress::Kind::kDescriptor;
    address.descriptor = descriptor;
  }
  return address;
}

std::string LineAddressText(const LineAddress& address) {
  std::string text = address.telnet == TelnetRole::kNone ? "" : std::string(kTelnetPrefix);
  switch (address.kind) {
    case LineAddress::Kind::kStdio:
      return text + std::string(kStdio);
    case LineAddress::Kind::kDescriptor:
      return text + std::string(kDescriptorPrefix) + std::to_string(address.descriptor);
    case LineAddress::Kind::kDevice:
      return text + address.path;
    case LineAddress::Kind::kTcp: {
      // ParseTcp refuses a bare host with colons, so the brackets it took off are put back here
      // for the text to parse again.
      const bool bracketed = address.host.find(':') != std::string::npos;
      const std::string host = bracketed ? "[" + address.host + "]" : address.host;
      return text + std::string(kTcpPrefix) + host + ":" + std::to_string(address.tcpPort);
    }
  }
  return text;
}

}  // namespace quorlin
