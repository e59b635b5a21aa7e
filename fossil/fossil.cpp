#include "fossil/fossil.h"

namespace quorlin {

bool Fossil::FossilActivate(int port, std::string& reason) {
  line_ = lines_.Make(port);
  if (!line_ || !line_->Open(reason)) {
    // The sysop needs to know which setting named the line and what went wrong.
    reason = lines_.Origin(port) + ": " + reason;
    line_.reset();
    return false;
  }
  DiscardReceived();
  heldOutput_.clear();
  hungUp_ = false;
  lineMayHaveInput_ = true;
  return true;
}

void Fossil::FossilDeactivate() {
  if (!line_) return;
  FossilFlushOutput();
  line_->Close();
}

void Fossil::Receive() {
  if (!line_ || hungUp_) return;
  // The line reads everything that is waiting, so until the next wait reports the
  // descriptor nothing more can be there.
  lineMayHaveInput_ = false;
  if (receivedAt_ == received_.size()) DiscardReceived();
  if (!line_->ReadAvailable(received_)) hungUp_ = true;
}

bool Fossil::NothingReceived() const {
  return received_.find_first_not_of('\0', receivedAt_) == std::string::npos;
}

uint16_t Fossil::FossilStatus() {
  Receive();
  if (!line_ || hungUp_ || !line_->CarrierPresent()) {
    hungUp_ = true;
    return 0;
  }
  return kCarrierDetect;
}

void Fossil::SendHeldOutput() {
  if (heldOutput_.empty()) return;
  if (line_ && !hungUp_) {
    written_ = true;
    if (!line_->Write(heldOutput_)) hungUp_ = true;
  }
  heldOutput_.clear();
}

void Fossil::FossilFlushOutput() {
  SendHeldOutput();
  if (!written_) return;  // drained already: nothing to wait for
  if (line_ && !hungUp_) line_->Drain();
  written_ = false;
}

void Fossil::FossilPurgeInput() {
  Receive();
  DiscardReceived();
}

void Fossil::DiscardReceived() {
  received_.clear();
  receivedAt_ = 0;
}

std::optional<uint8_t> Fossil::FossilReadAhead() {
  if (NothingReceived() && lineMayHaveInput_) Receive();
  const size_t firstKey = received_.find_first_not_of('\0', receivedAt_);
  if (firstKey == std::string::npos) {
    DiscardReceived();
    return std::nullopt;
  }
  receivedAt_ = firstKey;
  return static_cast<uint8_t>(received_[receivedAt_]);
}

void Fossil::TakeReadAhead() {
  if (receivedAt_ < received_.size()) ++receivedAt_;
  if (receivedAt_ == received_.size()) DiscardReceived();
}

void Fossil::FossilWriteBlock(std::string_view text) {
  if (!line_ || hungUp_) return;
  heldOutput_.append(text);
  if (heldOutput_.size() >= kHeldOutputLimit) SendHeldOutput();
}

}  // namespace quorlin
