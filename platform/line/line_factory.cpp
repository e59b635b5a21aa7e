/*
 * Decides which line object stands behind a FOSSIL port and builds it. A port's address is the
 * override when one is set, and otherwise what its setting names, which the environment factory
 * reads afresh at each call. The address's kind then picks the class, and a telnet role wraps the
 * result in a telnet layer. A setting that cannot be used still yields a line object, whose Open
 * fails with the reason, so the error surfaces when the line is opened.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/line/descriptor_line.h"
#include "platform/line/line.h"
#include "platform/line/serial_line.h"
#include "platform/line/tcp_line.h"
#include "platform/line/telnet_line.h"
#include "platform/posix/file_kind.h"

namespace quorlin {
namespace {

constexpr int kPortCount = 4;

// A setting that names no usable line: Open says why, and nothing else does anything.
class UnusableLine : public Line {
 public:
  explicit UnusableLine(std::string reason) : reason_(std::move(reason)) {}
  bool Open(std::string& reason) override {
    reason = reason_;
    return false;
  }
  void Close() override {}
  bool ReadAvailable(std::string&) override { return false; }
  bool Write(std::string_view) override { return false; }
  // The count is set even though the call fails, so a caller that reads it finds that no bytes
  // went.
  bool WriteAvailable(std::string_view, size_t& taken) override {
    taken = 0;
    return false;
  }
  bool OutputWaiting() const override { return false; }
  int WriteWaitDescriptor() const override { return -1; }
  void Drain() override {}
  bool CarrierPresent() override { return false; }
  int WaitDescriptor() const override { return -1; }
  // Neither descriptors nor a relay: NeedsRelay stays false here, and with no retake function the
  // handover's end does nothing.
  ChildHandover HandToChild() override { return ChildHandover(-1, -1); }

 private:
  std::string reason_;
};

bool ValidPort(int port) { return port >= 0 && port < kPortCount; }

// Ports count from 0 but the variables from 1, so port 0 reads FOSSIL_COM1.
std::string PortVariable(int port) { return "FOSSIL_COM" + std::to_string(port + 1); }

// A descriptor handed over as the line is a socket, a terminal or a pipe; an open
// file (a board's own log, a wrong number) would be read as keys and overwritten.
std::string NotALineDescriptor(int fd) {
  struct stat status {};
  // An empty answer means no objection. Character devices get one because a terminal is such a
  // device, and so does a descriptor that fstat cannot examine.
  if (fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) return "";
  return "descriptor " + std::to_string(fd) + " is " + FileKind(status.st_mode) +
         ", not a socket, a pipe or a terminal";
}

std::unique_ptr<Line> MakeTarget(const LineAddress& address) {
  switch (address.kind) {
    case LineAddress::Kind::kStdio:
      return std::make_unique<DescriptorLine>(0, 1);
    case LineAddress::Kind::kDescriptor:
      if (std::string refusal = NotALineDescriptor(address.descriptor); !refusal.empty()) {
        return std::make_unique<UnusableLine>(std::move(refusal));
      }
      return std::make_unique<DescriptorLine>(address.descriptor, address.descriptor);
    case LineAddress::Kind::kDevice:
      return std::make_unique<SerialLine>(address.path);
    case LineAddress::Kind::kTcp:
      return std::make_unique<TcpLine>(address.host, address.tcpPort);
  }
  // Each kind returns from its own case, so only a value outside the enumeration gets here.
  return std::make_unique<UnusableLine>("no such kind of line");
}

}  // namespace

void LineFactory::Override(LineAddress address, std::string origin) {
  override_ = std::move(address);
  overrideOrigin_ = std::move(origin);
}

std::unique_ptr<Line> LineFactory::Make(int port) {
  // The override is taken before the port number is looked at, so even a port outside 0 to 3 gets
  // its line.
  if (override_) return MakeLine(*override_);
  std::string reason;
  const std::optional<LineAddress> address = PortAddress(port, reason);
  if (!address) return std::make_unique<UnusableLine>(reason);
  return MakeLine(*address);
}

bool LineFactory::IsStdio(int port) {
  if (override_) return override_->IsStdio();
  std::string reason;
  const std::optional<LineAddress> address = PortAddress(port, reason);
  return address && address->IsStdio();
}

std::vector<int> LineFactory::InheritedDescriptors(int port) {
  std::string reason;
  const std::optional<LineAddress> address = override_ ? override_ : PortAddress(port, reason);
  if (!address) return {};
  if (address->IsStdio()) return {0, 1};
  if (address->kind == LineAddress::Kind::kDescriptor) return {address->descriptor};
  return {};
}

std::string LineFactory::Origin(int port) { return override_ ? overrideOrigin_ : PortSetting(port); }

std::string LineFactory::NotALine(int port) {
  std::string reason;
  const std::optional<LineAddress> address = override_ ? override_ : PortAddress(port, reason);
  // Only device paths are judged here, by name. An inherited descriptor is checked in MakeTarget,
  // when its line is made.
  if (!address || address->kind != LineAddress::Kind::kDevice) return "";
  return NotALineDevice(address->path);
}

std::unique_ptr<Line> EnvironmentLineFactory::MakeLine(const LineAddress& address) {
  std::unique_ptr<Line> line = MakeTarget(address);
  // The telnet layer takes over ownership of the line beneath it, whatever its class, an
  // UnusableLine included.
  if (address.telnet != TelnetRole::kNone) return std::make_unique<TelnetLine>(std::move(line), address.telnet);
  return line;
}

std::optional<LineAddress> EnvironmentLineFactory::PortAddress(int port, std::string& reason) {
  // Checked before the environment is read; otherwise port 4 would look up FOSSIL_COM5 and,
  // finding it unset, pass for stdio.
  if (!ValidPort(port)) {
    reason = "there is no FOSSIL port " + std::to_string(port) + " (ports 0 to 3 are COM1 to COM4)";
    return std::nullopt;
  }
  const char* value = std::getenv(PortVariable(port).c_str());
  // getenv gives null for an unset variable, and a string_view must not be built from null. Unset
  // and empty both become empty text, which parses as stdio.
  return ParseLineAddress(value ? value : "", reason);
}

std::string EnvironmentLineFactory::PortSetting(int port) {
  const char* value = std::getenv(PortVariable(port).c_str());
  // Here unset and empty do differ: an unset variable is shown as "(unset: stdio)", while an empty
  // one ends at the equals sign.
  return PortVariable(port) + "=" + (value ? value : "(unset: stdio)");
}

}  // namespace quorlin
