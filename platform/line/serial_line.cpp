#include "platform/line/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/file_kind.h"

namespace quorlin {

namespace {

std::string KindRefusal(const std::string& path, mode_t mode) {
  if (S_ISCHR(mode)) return "";
  return path + " is " + FileKind(mode) + ", not a serial port, a pty or a terminal";
}

}  // namespace

std::string NotALineDevice(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "";
  return KindRefusal(path, status.st_mode);
}

SerialLine::SerialLine(std::string path) : DescriptorLine(-1, -1), path_(std::move(path)) {}

SerialLine::~SerialLine() = default;

bool SerialLine::Open(std::string& reason) {
  if (OwnsDescriptor()) return DescriptorLine::Open(reason);
  // Nothing but a device is opened: a file written as a line would be overwritten.
  reason = NotALineDevice(path_);
  if (!reason.empty()) return false;
  // O_NONBLOCK so that opening does not wait for carrier on a modem port.
  UniqueFd device(open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!device) {
    reason = "cannot open " + path_ + ": " + std::strerror(errno);
    return false;
  }
  // What was opened, should the path have changed since it was looked at.
  struct stat opened {};
  if (fstat(device.Get(), &opened) != 0 || !S_ISCHR(opened.st_mode)) {
    reason = KindRefusal(path_, opened.st_mode);
    return false;
  }
  // The descriptor is the door's own, so it stays non-blocking and is read without
  // a poll; a child program handed the line gets it blocking.
  Own(std::move(device));
  NeverBlocks(true);
  if (!DescriptorLine::Open(reason)) {
    reason = path_ + ": " + reason;
    Close();
    return false;
  }
  return true;
}

namespace {

void SetNonBlocking(int fd, bool nonBlocking) {
  if (fd < 0) return;
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

}  // namespace

void SerialLine::LendModes() {
  SetNonBlocking(OwnedDescriptor(), false);
  DescriptorLine::LendModes();
}

void SerialLine::RetakeModes() {
  DescriptorLine::RetakeModes();
  SetNonBlocking(OwnedDescriptor(), true);
}

bool SerialLine::CarrierPresent() {
  if (!DescriptorLine::CarrierPresent()) return false;
  int modemLines = 0;
  // A pty has no modem lines; there the hangup seen by the descriptor line decides.
  if (ioctl(OwnedDescriptor(), TIOCMGET, &modemLines) != 0) return true;
  if ((modemLines & TIOCM_CAR) != 0) return true;
  MarkGone();
  return false;
}

}  // namespace quorlin
