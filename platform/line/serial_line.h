#pragma once
// A line on a terminal device the door opens itself: a serial port, a USB
// adapter, or the slave side of a pty.
#include <string>

#include "platform/line/descriptor_line.h"

namespace quorlin {

class SerialLine : public DescriptorLine {
 public:
  explicit SerialLine(std::string path);
  ~SerialLine() override;

  bool Open(std::string& reason) override;
  void Close() override;
  // DCD where the device has modem lines; else whether the far end hung up.
  bool CarrierPresent() override;
  void SuspendForChild() override;
  void ResumeAfterChild() override;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace quorlin
