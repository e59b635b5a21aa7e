#pragma once
// The caller's line: what the FOSSIL driver reached. Each kind of line is one class
// behind this interface; the factory picks one from FOSSIL_COM1 to FOSSIL_COM4.
#include <memory>
#include <string>
#include <string_view>

namespace quorlin {

class Line {
 public:
  virtual ~Line() = default;
  // Takes the line into use (a terminal goes to raw mode). False, with the
  // system's reason, when the line cannot be used.
  virtual bool Open(std::string& reason) = 0;
  // Gives the line back as it was found (terminal modes restored). Safe to repeat.
  virtual void Close() = 0;
  // Appends whatever has arrived, without waiting. Returns false once the far end
  // is gone (end of input, EIO, POLLHUP, POLLERR).
  virtual bool ReadAvailable(std::string& received) = 0;
  // Writes all bytes, waiting as needed. False when the far end is gone.
  virtual bool Write(std::string_view bytes) = 0;
  // Waits until everything written has left (tcdrain on a terminal).
  virtual void Drain() = 0;
  // False once the carrier is gone: DCD where the device has modem lines, else a hangup.
  virtual bool CarrierPresent() = 0;
  // The descriptor a wait watches for input; -1 when there is none.
  virtual int WaitDescriptor() const = 0;
  // A descriptor to hand a child program as its standard input and output.
  virtual int ChildDescriptor() const = 0;
  // The child's standard output, where it differs from its input (stdio: fd 1).
  virtual int ChildOutputDescriptor() const { return ChildDescriptor(); }
  // Around a child program that uses the line itself: modes given back, then retaken.
  virtual void SuspendForChild() = 0;
  virtual void ResumeAfterChild() = 0;
  // True when the line's framing must stay the door's (telnet): a child program is
  // then given a relay whose bytes pass through ReadAvailable and Write, not the
  // line's own descriptor.
  virtual bool NeedsRelayForChild() const { return false; }
};

class LineFactory {
 public:
  virtual ~LineFactory() = default;
  // The line of FOSSIL port 0 to 3 (COM1 to COM4).
  virtual std::unique_ptr<Line> Make(int port) = 0;
  // True when that port's line is the door's standard input and output.
  virtual bool IsStdio(int port) = 0;
};

// Reads FOSSIL_COMn: unset or "stdio", "fd:N", or a device path, each optionally
// behind "telnet:".
class EnvironmentLineFactory : public LineFactory {
 public:
  std::unique_ptr<Line> Make(int port) override;
  bool IsStdio(int port) override;
};

}  // namespace quorlin
