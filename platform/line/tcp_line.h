#pragma once
// A line the door opens itself: a TCP connection to a board that listens for its
// door on a port (ENiGMA's socket mode).
#include <cstdint>
#include <string>

#include "platform/line/descriptor_line.h"

namespace quorlin {

class TcpLine : public DescriptorLine {
 public:
  TcpLine(std::string host, uint16_t port);
  ~TcpLine() override;

  // Connects, trying each address the host has; the reason names the host and port.
  bool Open(std::string& reason) override;

 private:
  std::string host_;
  uint16_t port_;
};

}  // namespace quorlin
