#include "platform/line/telnet_line.h"

#include <utility>

namespace quorlin {
namespace {

// Answers owed to a caller who keeps sending requests while taking nothing are
// dropped past this: no honest negotiation comes near it, and the door's memory
// stays bounded however long the flood.
constexpr size_t kPendingAnswersLimit = 64 * 1024;

}  // namespace

TelnetLine::TelnetLine(std::unique_ptr<Line> inner, TelnetRole role) : inner_(std::move(inner)), role_(role) {}

bool TelnetLine::Open(std::string& reason) {
  if (!inner_->Open(reason)) return false;
  // A caller gone already is found by the next read.
  pending_ = filter_.Start(role_);
  SendPending();
  return true;
}

void TelnetLine::Close() { inner_->Close(); }

bool TelnetLine::ReadAvailable(std::string& received) {
  std::string raw;
  const bool present = inner_->ReadAvailable(raw);
  received += filter_.FilterInput(raw);
  // Answers never wait for a caller who is not reading: what is not taken now goes
  // before the door's next output.
  const std::string replies = filter_.TakeReplies();
  if (pending_.size() + replies.size() <= kPendingAnswersLimit) pending_ += replies;
  if (!SendPending()) return false;
  return present;
}

bool TelnetLine::SendPending() {
  if (pending_.empty()) return true;
  size_t written = 0;
  if (!inner_->WriteAvailable(pending_, written)) return false;
  pending_.erase(0, written);
  return true;
}

bool TelnetLine::Write(std::string_view bytes) {
  if (!pending_.empty()) {
    if (!inner_->Write(pending_)) return false;
    pending_.clear();
  }
  // The offer of 8-bit data goes out in the same write as the bytes that need it.
  const std::string offer = filter_.BinaryOfferBefore(bytes);
  if (offer.empty()) return inner_->Write(TelnetFilter::FilterOutput(bytes));
  return inner_->Write(offer + TelnetFilter::FilterOutput(bytes));
}

bool TelnetLine::WriteAvailable(std::string_view bytes, size_t& taken) {
  taken = 0;
  pending_ += filter_.BinaryOfferBefore(bytes);
  if (!SendPending()) return false;
  if (!pending_.empty() || bytes.empty()) return true;
  const std::string encoded = TelnetFilter::FilterOutput(bytes);
  size_t written = 0;
  if (!inner_->WriteAvailable(encoded, written)) return false;
  // The bytes whose telnet form went whole; a 255 of which only the first half went
  // counts as taken, its second half kept to go first.
  for (size_t sent = 0; taken < bytes.size(); ++taken) {
    const size_t size = static_cast<unsigned char>(bytes[taken]) == 255 ? 2 : 1;
    if (sent + size > written) {
      if (sent < written) {
        pending_ = "\xff";
        ++taken;
      }
      break;
    }
    sent += size;
  }
  return true;
}

void TelnetLine::Drain() { inner_->Drain(); }

bool TelnetLine::CarrierPresent() { return inner_->CarrierPresent(); }

int TelnetLine::WaitDescriptor() const { return inner_->WaitDescriptor(); }

}  // namespace quorlin
