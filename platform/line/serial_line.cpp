#include "platform/line/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>


#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/file_kind.h"
#include "platform/posix/system_paths.h"

namespace quorlin {

namespace {

constexpr char kNotALine[] = ", not a serial port, a pty or a terminal";

// The class the kernel files a character device under: "tty" for serial ports and
// terminals, "mem" for /dev/zero and /dev/mem, ...; "" where it does not say (a pty).
std::string DeviceClass(dev_t device) {
  const std::string link = "/sys/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) +
                           "/subsystem";
  const std::string target = LinkTarget(link);
  return target.substr(target.find_last_of('/') + 1);
}

std::string KindRefusal(const std::string& path, const struct stat& status) {
  if (!S_ISCHR(status.st_mode)) return path + " is " + FileKind(status.st_mode) + kNotALine;
  // A device of another class (memory, a watchdog, a sound card) is not even opened.
  const std::string deviceClass = DeviceClass(status.st_rdev);
  if (deviceClass.empty() || deviceClass == "tty") return "";
  return path + " is a character device of the " + deviceClass + " class" + kNotALine;
}

}  // namespace

std::string NotALineDevice(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "";
  return KindRefusal(path, status);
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
    reason = KindRefusal(path_, opened);
    return false;
  }
  // Where the kernel did not tell the device's class, the device itself says whether
  // it is a terminal, before anything is written to it.
  if (!isatty(device.Get())) {
    reason = path_ + " is a character device that is no terminal" + kNotALine;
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
