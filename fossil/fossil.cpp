#include "fossil/fossil.h"

namespace quorlin {

int Fossil::FossilActivate(int port, std::string& reason) {
  line_ = lines_.Make(port);
  if (!line_ || !line_->Open(reason)) {
    // The sysop needs to know which setting named the line and what went wrong.
    reason = lines_.Origin(port) + ": " + reason;
    line_.reset();
    return -1;
  }
  received_.clear();
  hungUp_ = false;
  return 0;
}

void Fossil::FossilDeactivate(int) {
  if (line_) line_->Close();
}

void Fossil::Receive() {
  if (!line_ || hungUp_) return;
  if (!line_->ReadAvailable(received_)) hungUp_ = true;
}

uint16_t Fossil::FossilStatus(int) {
  Receive();
  if (!line_ || hungUp_ || !line_->CarrierPresent()) {
    hungUp_ = true;
    return 0;
  }
  return kCarrierDetect;
}

void Fossil::FossilFlushOutput(int) {
  if (!written_) return;  // drained already: nothing to wait for
  if (line_ && !hungUp_) line_->Drain();
  written_ = false;
}

void Fossil::FossilPurgeInput(int) {
  Receive();
  received_.clear();
}

int Fossil::FossilReadAhead(int) {
  if (received_.find_first_not_of('\0') == std::string::npos) Receive();
  const size_t firstKey = received_.find_first_not_of('\0');
  if (firstKey == std::string::npos) {
    received_.clear();
    return kNothingWaiting;
  }
  received_.erase(0, firstKey);
  return static_cast<unsigned char>(received_[0]);
}

int Fossil::FossilWriteBlock(int, std::string_view text) {
  if (!line_ || hungUp_) return 0;
  written_ = true;
  if (!line_->Write(text)) {
    hungUp_ = true;
    return 0;
  }
  return int(text.size());
}

}  // namespace quorlin
