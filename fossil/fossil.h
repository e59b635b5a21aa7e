#pragma once
// The seven line operations the door layer relies on, as a FOSSIL driver offered
// them, over the Line of the port.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/line/line.h"

namespace quorlin {

class Fossil {
 public:
  static constexpr uint16_t kCarrierDetect = 0x80;
  static constexpr int kNothingWaiting = 0xFFFF;

  explicit Fossil(LineFactory& lines) : lines_(lines) {}

  // 0 when the port's line is in use, -1 when it cannot be used (reason filled in).
  int FossilActivate(int port, std::string& reason);
  void FossilDeactivate(int port);
  // The status word; bit 80h set while the carrier is present.
  uint16_t FossilStatus(int port);
  void FossilFlushOutput(int port);
  void FossilPurgeInput(int port);
  // Drops what has been read from the line but not taken, without reading more:
  // the next wait's purge takes whatever arrives meanwhile.
  void DiscardReceived() { received_.clear(); }
  // The next received character (1 to 255), left waiting, or FFFFh when none.
  // A NUL from the line is no key: it is dropped and never holds back what follows.
  int FossilReadAhead(int port);
  int FossilWriteBlock(int port, std::string_view text);

  // True once the far end has hung up or a write failed.
  bool HungUp() const { return hungUp_; }
  void MarkHungUp() { hungUp_ = true; }
  Line* ActiveLine() { return line_.get(); }

 private:
  void Receive();

  LineFactory& lines_;
  std::unique_ptr<Line> line_;
  std::string received_;
  bool hungUp_ = false;
  bool written_ = false;  // something was written since the output last drained
};

}  // namespace quorlin
