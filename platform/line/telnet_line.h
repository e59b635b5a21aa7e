#pragma once
// A line that carries raw telnet, with the door as its server: offers at the start
// (unless the board set the session up), every request answered as it is read,
// negotiation kept out of what arrives, 255 doubled in what leaves. Everything else
// is the inner line's.
#include <memory>
#include <string>
#include <string_view>

#include "platform/line/line.h"
#include "platform/line/telnet_filter.h"

namespace quorlin {

class TelnetLine : public Line {
 public:
  TelnetLine(std::unique_ptr<Line> inner, TelnetRole role);

  bool Open(std::string& reason) override;
  void Close() override;
  void Release() override { inner_->Release(); }
  bool ReadAvailable(std::string& received) override;
  bool Write(std::string_view bytes) override;
  bool WriteAvailable(std::string_view bytes, size_t& taken) override;
  bool OutputWaiting() const override { return !pending_.empty() || inner_->OutputWaiting(); }
  int WriteWaitDescriptor() const override { return inner_->WriteWaitDescriptor(); }
  void Drain() override;
  bool CarrierPresent() override;
  int WaitDescriptor() const override;
  // lrzsz and the like speak no telnet, so their bytes go through this filter too.
  ChildHandover HandToChild() override { return ChildHandover::Relay(); }

 private:
  std::unique_ptr<Line> inner_;
  TelnetRole role_;
  TelnetFilter filter_;
  // Telnet's own bytes not yet taken (offers, answers, the second half of a 255), which
  // go before anything more.
  std::string pending_;

  // Writes what the inner line takes of pending_; false when the far end is gone.
  bool SendPending();
};

}  // namespace quorlin
