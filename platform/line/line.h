#pragma once
// The caller's line: what the FOSSIL driver reached. Each kind of line is one class
// behind this interface; the factory makes one from a LineSpec.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line/line_spec.h"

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

// Makes the caller's line from its spec. The line of FOSSIL port n (COM1 to COM4)
// is the one the port's setting names, unless a spec given on the command line or
// by the drop file overrides every port.
class LineFactory {
 public:
  virtual ~LineFactory() = default;

  // A line of the spec, not yet open.
  virtual std::unique_ptr<Line> MakeLine(const LineSpec& spec) = 0;
  // The spec port 0 to 3's setting names; nothing, with the reason, when the port
  // does not exist or its setting names no line.
  virtual std::optional<LineSpec> PortSpec(int port, std::string& reason) = 0;
  // The port's setting as the sysop wrote it, for messages: "FOSSIL_COM1=fd:3".
  virtual std::string PortSetting(int port) = 0;

  // From now on every port's line is this one, whatever the settings say (a --line
  // option, a DOOR32.SYS). origin names it in messages: "--line tcp:localhost:2323".
  void Override(LineSpec spec, std::string origin);
  // The line of the port. A port or setting that names no line gives a line whose
  // Open fails with the reason.
  std::unique_ptr<Line> Make(int port);
  // True when that port's line is the door's standard input and output.
  bool IsStdio(int port);
  // Where the port's line was named, for the sysop: the override's origin, or the
  // port's setting.
  std::string Origin(int port);

 private:
  std::optional<LineSpec> override_;
  std::string overrideOrigin_;
};

// Reads FOSSIL_COMn (the forms of line_spec.h; unset means stdio).
class EnvironmentLineFactory : public LineFactory {
 public:
  std::unique_ptr<Line> MakeLine(const LineSpec& spec) override;
  std::optional<LineSpec> PortSpec(int port, std::string& reason) override;
  std::string PortSetting(int port) override;
};

}  // namespace quorlin
