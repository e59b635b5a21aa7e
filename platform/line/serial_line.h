#pragma once
// A line on a terminal device the door opens itself: a serial port, a USB
// adapter, or the slave side of a pty.
#include <string>

#include "platform/line/descriptor_line.h"

namespace quorlin {

// Empty when path names a character device that may be a terminal, the only kind of
// file that is a line; otherwise why it is none ("victim is a regular file, not ...",
// "/dev/zero is a character device of the mem class, not ..."). A path that does not
// exist is left to the open, which says so.
std::string NotALineDevice(const std::string& path);

class SerialLine : public DescriptorLine {
 public:
  explicit SerialLine(std::string path);
  ~SerialLine() override;

  bool Open(std::string& reason) override;
  // DCD where the device has modem lines; else whether the far end hung up.
  bool CarrierPresent() override;

 protected:
  // A child program gets the device blocking, as programs expect.
  void LendModes() override;
  void RetakeModes() override;

 private:
  std::string path_;
};

}  // namespace quorlin
