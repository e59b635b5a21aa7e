#include "fossil/fossil.h"

#include "platform/time/signals.h"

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
  stalled_ = false;
  lineMayHaveInput_ = true;
  return true;
}

size_t Fossil::FossilDeactivate() {
  if (!line_) return 0;
  SendHeldOutput();  // a fresh try: the caller may take output again
  if (!stalled_) SendWhileTaken();
  const size_t dropped = OutputWaiting() ? DropHeldOutput() : 0;
  FossilFlushOutput();
  line_->Close();
  return dropped;
}

void Fossil::SendWhileTaken() {
  int64_t lastTakenMs = clock_.MonotonicMs();
  // The door takes no keys now, so a window change would wake every sleep at once.
  WindowChangeHold windowChange;
  for (;;) {
    const size_t before = heldOutput_.size();
    if (SendHeldOutput()) return;
    const int64_t now = clock_.MonotonicMs();
    if (heldOutput_.size() < before) lastTakenMs = now;
    const int64_t left = lastTakenMs + kClosingStallMs - now;
    if (left <= 0) return;
    clock_.WaitForInput({}, -1, OutputWaitDescriptor(), left);
    windowChange.AfterSleep();
  }
}

void Fossil::Receive() {
  if (!line_ || hungUp_) return;
  // Nothing is lost: the rest waits in the line, and the carrier is still seen there.
  if (received_.size() - receivedAt_ >= kReceivedAheadLimit) return;
  // The line reads everything that is waiting, so until the next wait reports the
  // descriptor nothing more can be there.
  lineMayHaveInput_ = false;
  if (receivedAt_ == received_.size()) DiscardReceived();
  if (!line_->ReadAvailable(received_)) hungUp_ = true;
}

uint16_t Fossil::FossilStatus() {
  Receive();
  if (!line_ || hungUp_ || !line_->CarrierPresent()) {
    hungUp_ = true;
    return 0;
  }
  return kCarrierDetect;
}

bool Fossil::SendHeldOutput() {
  if (!line_ || hungUp_) {
    heldOutput_.clear();
    return true;
  }
  if (!OutputWaiting()) return true;
  written_ = true;
  size_t taken = 0;
  if (!line_->WriteAvailable(heldOutput_, taken)) {
    hungUp_ = true;
    heldOutput_.clear();
    return true;
  }
  heldOutput_.erase(0, taken);
  stalled_ = taken == 0 && OutputWaiting();
  return !OutputWaiting();
}

bool Fossil::OutputWaiting() const {
  return line_ && !hungUp_ && (!heldOutput_.empty() || line_->OutputWaiting());
}

int Fossil::OutputWaitDescriptor() const { return OutputWaiting() ? line_->WriteWaitDescriptor() : -1; }

size_t Fossil::DropHeldOutput() {
  const size_t dropped = heldOutput_.size();
  heldOutput_.clear();
  return dropped;
}

void Fossil::FossilFlushOutput() {
  if (!SendHeldOutput()) return;  // the rest waits for room; the door waits for it
  if (!written_) return;  // drained already: nothing to wait for
  if (line_ && !hungUp_) line_->Drain();
  written_ = false;
}

void Fossil::FossilPurgeInput() {
  DiscardReceived();  // first, so that the read below is not held back by what was kept
  Receive();
  DiscardReceived();
}

std::optional<uint8_t> Fossil::FossilReadAhead() {
  size_t firstKey = FirstKeyReceived();
  if (firstKey == std::string::npos && lineMayHaveInput_) {
    Receive();
    firstKey = FirstKeyReceived();
  }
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
