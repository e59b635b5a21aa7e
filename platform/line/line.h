#pragma once
// The caller's line: what the FOSSIL driver reached. Each kind of line is one class
// behind this interface; the factory makes one from a LineAddress.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/line/line_address.h"

namespace quorlin {

// A line lent to a child program. Move-only; its end gives the line back to the
// door (raw modes retaken).
class ChildHandover {
 public:
  // The child runs on the line itself: these are its standard input and output.
  ChildHandover(int input, int output, std::function<void()> retake = {})
      : input_(input), output_(output), retake_(std::move(retake)) {}
  // The line cannot be handed over as it is: the child needs a relay whose bytes
  // pass through the line's ReadAvailable and Write.
  static ChildHandover Relay() {
    ChildHandover relay(-1, -1);
    relay.needsRelay_ = true;
    return relay;
  }
  ~ChildHandover() {
    if (retake_) retake_();
  }
  ChildHandover(ChildHandover&& other) noexcept
      : input_(other.input_), output_(other.output_), needsRelay_(other.needsRelay_),
        retake_(std::exchange(other.retake_, nullptr)) {}
  ChildHandover& operator=(ChildHandover&&) = delete;
  ChildHandover(const ChildHandover&) = delete;
  ChildHandover& operator=(const ChildHandover&) = delete;

  bool NeedsRelay() const { return needsRelay_; }
  // -1 when there is nothing to hand over (a relay, a line that is not open).
  int Input() const { return input_; }
  int Output() const { return output_; }

 private:
  int input_;
  int output_;
  bool needsRelay_ = false;
  std::function<void()> retake_;
};

class Line {
 public:
  virtual ~Line() = default;
  // Takes the line into use (a terminal goes to raw mode). False, with the
  // system's reason, when the line cannot be used.
  virtual bool Open(std::string& reason) = 0;
  // Gives the line back as it was found (terminal modes restored). Safe to repeat.
  virtual void Close() = 0;
  // After Close, lets go of the line for good: the door's descriptors of it get
  // /dev/null in their place, so the caller's connection ends at once unless the
  // board holds it too. For the door's last moments (its record), not the call.
  virtual void Release() {}
  // Appends whatever has arrived, without waiting. Returns false once the far end
  // is gone (end of input, EIO, POLLHUP, POLLERR).
  virtual bool ReadAvailable(std::string& received) = 0;
  // Writes all bytes, waiting as needed. False when the far end is gone, or when a
  // hangup or terminate signal has come while the caller was not taking the bytes
  // (the caller then counts as gone, so that the door can close at once).
  virtual bool Write(std::string_view bytes) = 0;
  // Writes what the line takes now, without waiting: taken is how many of the bytes
  // went, fewer (even none) while the caller is not taking them; the door then waits
  // for room as it waits for anything else. False when the far end is gone.
  virtual bool WriteAvailable(std::string_view bytes, size_t& taken) = 0;
  // True while the line itself holds bytes for the caller that it has still to write
  // (telnet's answers); they go first at the next WriteAvailable.
  virtual bool OutputWaiting() const = 0;
  // The descriptor a wait watches for room to write; -1 when there is none.
  virtual int WriteWaitDescriptor() const = 0;
  // Waits until everything written has left (tcdrain on a terminal).
  virtual void Drain() = 0;
  // False once the carrier is gone: DCD where the device has modem lines, else a hangup.
  virtual bool CarrierPresent() = 0;
  // The descriptor a wait watches for input; -1 when there is none.
  virtual int WaitDescriptor() const = 0;
  // Hands the line to a child program for as long as the returned object lives:
  // the modes the line was found in are given back, and retaken when it ends. A
  // line whose framing must stay the door's (telnet) hands nothing over and asks
  // for a relay instead.
  virtual ChildHandover HandToChild() = 0;
};

// Makes the caller's line from its address. The line of FOSSIL port n (COM1 to COM4)
// is the one the port's setting names, unless an address given on the command line or
// by the drop file overrides every port.
class LineFactory {
 public:
  virtual ~LineFactory() = default;

  // A line of the address, not yet open.
  virtual std::unique_ptr<Line> MakeLine(const LineAddress& address) = 0;
  // The address port 0 to 3's setting names; nothing, with the reason, when the port
  // does not exist or its setting names no line.
  virtual std::optional<LineAddress> PortAddress(int port, std::string& reason) = 0;
  // The port's setting as the sysop wrote it, for messages: "FOSSIL_COM1=fd:3".
  virtual std::string PortSetting(int port) = 0;

  // From now on every port's line is this one, whatever the settings say (a --line
  // option, a DOOR32.SYS). origin names it in messages: "--line tcp:localhost:2323".
  void Override(LineAddress address, std::string origin);
  // The line of the port. A port or setting that names no line gives a line whose
  // Open fails with the reason.
  std::unique_ptr<Line> Make(int port);
  // True when that port's line is the door's standard input and output.
  bool IsStdio(int port);
  // The descriptors the door inherited that the port's line is: 0 and 1 for standard
  // input and output, N for fd:N; none for a line the door opens itself.
  std::vector<int> InheritedDescriptors(int port);
  // Where the port's line was named, for the sysop: the override's origin, or the
  // port's setting.
  std::string Origin(int port);
  // Why the port's line is a file that is no line (a device path naming a regular
  // file, a directory, a FIFO); empty otherwise. Nothing is opened to tell.
  std::string NotALine(int port);

 private:
  std::optional<LineAddress> override_;
  std::string overrideOrigin_;
};

// Reads FOSSIL_COMn (the forms of line_address.h; unset means stdio).
class EnvironmentLineFactory : public LineFactory {
 public:
  std::unique_ptr<Line> MakeLine(const LineAddress& address) override;
  std::optional<LineAddress> PortAddress(int port, std::string& reason) override;
  std::string PortSetting(int port) override;
};

}  // namespace quorlin
