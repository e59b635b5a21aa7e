#include "platform/line/telnet_line.h"

#include <utility>

namespace quorlin {

TelnetLine::TelnetLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

bool TelnetLine::Open(std::string& reason) {
  filter_.Reset();
  return inner_->Open(reason);
}

void TelnetLine::Close() { inner_->Close(); }

bool TelnetLine::ReadAvailable(std::string& received) {
  std::string raw;
  const bool present = inner_->ReadAvailable(raw);
  received += filter_.FilterInput(raw);
  return present;
}

bool TelnetLine::Write(std::string_view bytes) {
  return inner_->Write(TelnetFilter::FilterOutput(bytes));
}

void TelnetLine::Drain() { inner_->Drain(); }

bool TelnetLine::CarrierPresent() { return inner_->CarrierPresent(); }

int TelnetLine::WaitDescriptor() const { return inner_->WaitDescriptor(); }

}  // namespace quorlin
