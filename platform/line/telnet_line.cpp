#include "platform/line/telnet_line.h"

#include <utility>

namespace quorlin {

TelnetLine::TelnetLine(std::unique_ptr<Line> inner, TelnetRole role) : inner_(std::move(inner)), role_(role) {}

bool TelnetLine::Open(std::string& reason) {
  if (!inner_->Open(reason)) return false;
  const std::string offers = filter_.Start(role_);
  // A caller gone already is found by the next read.
  if (!offers.empty()) inner_->Write(offers);
  return true;
}

void TelnetLine::Close() { inner_->Close(); }

bool TelnetLine::ReadAvailable(std::string& received) {
  std::string raw;
  const bool present = inner_->ReadAvailable(raw);
  received += filter_.FilterInput(raw);
  const std::string replies = filter_.TakeReplies();
  if (!replies.empty() && !inner_->Write(replies)) return false;
  return present;
}

bool TelnetLine::Write(std::string_view bytes) {
  // The offer of 8-bit data goes out in the same write as the bytes that need it.
  const std::string offer = filter_.BinaryOfferBefore(bytes);
  if (offer.empty()) return inner_->Write(TelnetFilter::FilterOutput(bytes));
  return inner_->Write(offer + TelnetFilter::FilterOutput(bytes));
}

void TelnetLine::Drain() { inner_->Drain(); }

bool TelnetLine::CarrierPresent() { return inner_->CarrierPresent(); }

int TelnetLine::WaitDescriptor() const { return inner_->WaitDescriptor(); }

}  // namespace quorlin
