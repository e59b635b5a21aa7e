#pragma once
// A line that carries raw telnet: what arrives loses its negotiation, what leaves
// has 255 doubled. Everything else is the inner line's.
#include <memory>
#include <string>
#include <string_view>

#include "platform/line/line.h"
#include "platform/line/telnet_filter.h"

namespace quorlin {

class TelnetLine : public Line {
 public:
  explicit TelnetLine(std::unique_ptr<Line> inner);

  bool Open(std::string& reason) override;
  void Close() override;
  bool ReadAvailable(std::string& received) override;
  bool Write(std::string_view bytes) override;
  void Drain() override;
  bool CarrierPresent() override;
  int WaitDescriptor() const override;
  // lrzsz and the like speak no telnet, so their bytes go through this filter too.
  ChildHandover HandToChild() override { return ChildHandover::Relay(); }

 private:
  std::unique_ptr<Line> inner_;
  TelnetFilter filter_;
};

}  // namespace quorlin
