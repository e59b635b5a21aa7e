#pragma once
// A line over a descriptor to read and one to write, which may be the same one:
// the door's standard input and output, or a socket the board handed over.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/line/line.h"
#include "platform/line/line_modes.h"
#include "platform/posix/unique_fd.h"
#include "platform/time/wait.h"

namespace quorlin {

class DescriptorLine : public Line {
 public:
  // The descriptors stay the board's: Close gives them back but does not close them.
  DescriptorLine(int readFd, int writeFd);
  ~DescriptorLine() override;
  DescriptorLine(const DescriptorLine&) = delete;
  DescriptorLine& operator=(const DescriptorLine&) = delete;

  bool Open(std::string& reason) override;
  void Close() override;
  void Release() override;
  bool ReadAvailable(std::string& received) override;
  bool Write(std::string_view bytes) override;
  bool WriteAvailable(std::string_view bytes, size_t& taken) override;
  bool OutputWaiting() const override { return false; }
  int WriteWaitDescriptor() const override;
  void Drain() override;
  bool CarrierPresent() override;
  int WaitDescriptor() const override;
  // The child gets the descriptors themselves, with the modes they were found in.
  ChildHandover HandToChild() override;

 protected:
  // For a line that opens its own descriptor before taking it into use: the line
  // reads and writes it, and Close closes it.
  void Own(UniqueFd fd);
  bool OwnsDescriptor() const { return owned_.Valid(); }
  int OwnedDescriptor() const { return owned_.Get(); }
  // Around a child program on the line: the modes found are given back, then the
  // line's own are retaken.
  virtual void LendModes();
  virtual void RetakeModes();
  void MarkGone() { gone_ = true; }
  // For a descriptor the line opened itself in non-blocking mode: it is read and
  // written as it is.
  void NeverBlocks(bool nonBlocking) { ownNeverBlocks_ = nonBlocking; }

 private:
  // Where reads and writes go without blocking: the line's own non-blocking
  // descriptor, or a private non-blocking copy of a terminal or pipe; -1 for a
  // socket (read and written with MSG_DONTWAIT) or where no copy could be made.
  void UseNonBlockingDescriptors();
  bool WaitUntilWritable();
  ssize_t ReadWaiting(char* into, std::size_t size);
  ssize_t WriteSome(const char* from, std::size_t size);
  // True when poll says the far end is gone and nothing is left to read.
  bool HangupReported() const;
  // What a wait read of the line, appended; false when there was nothing. Sets
  // done when no further read is needed now.
  bool TakeReadOfWait(std::string& received, bool& done);
  // Reads what waits on the line, without blocking, up to kReadLimit.
  void ReadWhatWaits(std::string& received);

  int readFd_;
  int writeFd_;
  UniqueFd owned_;
  UniqueFd readCopy_;
  UniqueFd writeCopy_;
  int nonBlockingRead_ = -1;
  int nonBlockingWrite_ = -1;
  bool open_ = false;
  bool gone_ = false;
  bool writeIsSocket_ = false;
  bool readIsSocket_ = false;
  bool ownNeverBlocks_ = false;
  bool presenceSeen_ = false;  // the last read found nothing waiting on a line still there
  // Waits that watch the line alone read it themselves; what they read waits here.
  ReadInWait readInWait_;
  bool writeIsTerminal_ = false;
  LineModes readModes_;
  LineModes writeModes_;
};

}  // namespace quorlin
