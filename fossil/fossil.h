#pragma once
// The seven line operations the door layer relies on, as a FOSSIL driver offered
// them, over the Line of the port. Output is held until the door flushes it, so the
// bytes of one step leave in one write, and it is written without waiting: what the
// caller does not take stays held, and the door waits for room as for anything
// else. Input is read only when the door's wait has found the line readable or a
// purge asks for it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line/line.h"
#include "platform/time/clock.h"

namespace quorlin {

class Fossil {
 public:
  static constexpr uint16_t kCarrierDetect = 0x80;
  // Held output beyond this goes out at once, so a long text never piles up.
  static constexpr size_t kHeldOutputLimit = 16 * 1024;
  // At the end, a line that takes nothing for this long has what is held dropped.
  static constexpr int64_t kClosingStallMs = 2000;
  // Received keys not yet taken beyond this stay in the line (the system's buffer),
  // so a caller who sends without end while the door takes no keys does not grow it.
  static constexpr size_t kReceivedAheadLimit = 64 * 1024;

  Fossil(LineFactory& lines, Clock& clock) : lines_(lines), clock_(clock) {}

  // Puts the port's line in use; false when it cannot be used (reason filled in).
  bool FossilActivate(int port, std::string& reason);
  // Sends what is held while the line takes it, and gives the line back. What a
  // line that took nothing at the last try, or takes nothing for kClosingStallMs,
  // has not taken is dropped: the count dropped.
  size_t FossilDeactivate();
  // After the deactivation, the door's descriptors of the line are let go of, so
  // that the caller is not held while the door finishes (see Line::Release).
  void ReleaseLine() {
    if (line_) line_->Release();
  }
  // The status word; bit 80h set while the carrier is present.
  uint16_t FossilStatus();
  // Sends what the line takes of what is held; once all of it has gone, waits until
  // it has left the line (tcdrain).
  void FossilFlushOutput();
  // Sends what the line takes of what is held, without waiting; true once nothing
  // is left for the caller.
  bool SendHeldOutput();
  // Output the caller has not taken yet (held here or in the line).
  bool OutputWaiting() const;
  size_t HeldOutputSize() const { return heldOutput_.size(); }
  // The descriptor to watch for room while output waits; -1 otherwise.
  int OutputWaitDescriptor() const;
  // True when the last try to send took nothing of what waited.
  bool OutputStalled() const { return stalled_ && OutputWaiting(); }
  // Drops what is held; the count dropped.
  size_t DropHeldOutput();
  void FossilPurgeInput();
  // Drops what has been read from the line but not taken, without reading more.
  void DiscardReceived() {
    received_.clear();
    receivedAt_ = 0;
  }
  // The next received character (1 to 255), left waiting; nothing when none waits.
  // A NUL from the line is no key: it is dropped and never holds back what follows.
  std::optional<uint8_t> FossilReadAhead();
  // Takes the character FossilReadAhead showed; what came after it stays waiting.
  void TakeReadAhead();
  // What has been read from the line and not taken yet, NULs included.
  std::string_view ReceivedAhead() const { return std::string_view(received_).substr(receivedAt_); }
  // Holds the text for the next flush; nothing is held once the line has gone.
  void FossilWriteBlock(std::string_view text);

  // Told by the door's wait when the line's descriptor has something (or a hangup)
  // to report; until then a look at the line reads nothing from it.
  void NoteLineReadable() { lineMayHaveInput_ = true; }

  // True once the far end has hung up or a write failed.
  bool HungUp() const { return hungUp_; }
  void MarkHungUp() { hungUp_ = true; }
  Line* ActiveLine() { return line_.get(); }

 private:
  void Receive();
  // Where the first received character that is no NUL waits; npos when none does.
  size_t FirstKeyReceived() const {
    for (size_t at = receivedAt_; at < received_.size(); ++at) {
      if (received_[at] != '\0') return at;
    }
    return std::string::npos;
  }

  // Sends what is held while the line takes some of it within kClosingStallMs.
  void SendWhileTaken();

  LineFactory& lines_;
  Clock& clock_;
  std::unique_ptr<Line> line_;
  std::string received_;
  size_t receivedAt_ = 0;  // received_ before this place has been taken
  std::string heldOutput_;
  bool lineMayHaveInput_ = true;
  bool hungUp_ = false;
  bool written_ = false;  // something was written since the output last drained
  bool stalled_ = false;  // the last try took nothing
};

}  // namespace quorlin
