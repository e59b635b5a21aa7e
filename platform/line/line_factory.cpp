#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/line/descriptor_line.h"
#include "platform/line/line.h"
#include "platform/line/serial_line.h"
#include "platform/line/telnet_line.h"

namespace quorlin {
namespace {

constexpr std::string_view kTelnetPrefix = "telnet:";
constexpr std::string_view kDescriptorPrefix = "fd:";
constexpr std::string_view kStdio = "stdio";
constexpr int kPortCount = 4;
// More digits than any descriptor number can have; also keeps the parse from overflowing.
constexpr std::size_t kMaxDescriptorDigits = 9;

// A setting that names no usable line: Open says why, and nothing else does anything.
class UnusableLine : public Line {
 public:
  explicit UnusableLine(std::string reason) : reason_(std::move(reason)) {}
  bool Open(std::string& reason) override {
    reason = reason_;
    return false;
  }
  void Close() override {}
  bool ReadAvailable(std::string&) override { return false; }
  bool Write(std::string_view) override { return false; }
  void Drain() override {}
  bool CarrierPresent() override { return false; }
  int WaitDescriptor() const override { return -1; }
  int ChildDescriptor() const override { return -1; }
  void SuspendForChild() override {}
  void ResumeAfterChild() override {}

 private:
  std::string reason_;
};

struct LineSetting {
  bool telnet = false;
  std::string target;  // after any "telnet:"; empty for stdio
};

bool ValidPort(int port) { return port >= 0 && port < kPortCount; }

LineSetting ReadSetting(int port) {
  const std::string variable = "FOSSIL_COM" + std::to_string(port + 1);
  const char* value = std::getenv(variable.c_str());
  std::string_view text = value ? value : "";
  LineSetting setting;
  if (text.starts_with(kTelnetPrefix)) {
    setting.telnet = true;
    text.remove_prefix(kTelnetPrefix.size());
  }
  if (text != kStdio) setting.target = text;
  return setting;
}

// -1 unless the text is a plain decimal descriptor number.
int DescriptorNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxDescriptorDigits) return -1;
  int number = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return -1;
    number = number * 10 + (digit - '0');
  }
  return number;
}

std::unique_ptr<Line> MakeTarget(std::string_view target) {
  if (target.empty()) return std::make_unique<DescriptorLine>(0, 1);
  if (!target.starts_with(kDescriptorPrefix)) return std::make_unique<SerialLine>(std::string(target));
  const std::string_view digits = target.substr(kDescriptorPrefix.size());
  if (digits.empty()) return std::make_unique<UnusableLine>("no descriptor number after \"fd:\"");
  const int fd = DescriptorNumber(digits);
  if (fd < 0) {
    return std::make_unique<UnusableLine>("\"" + std::string(digits) + "\" is not a descriptor number");
  }
  return std::make_unique<DescriptorLine>(fd, fd);
}

}  // namespace

std::unique_ptr<Line> EnvironmentLineFactory::Make(int port) {
  if (!ValidPort(port)) {
    return std::make_unique<UnusableLine>("there is no FOSSIL port " + std::to_string(port) +
                                          " (ports 0 to 3 are COM1 to COM4)");
  }
  const LineSetting setting = ReadSetting(port);
  std::unique_ptr<Line> line = MakeTarget(setting.target);
  if (setting.telnet) return std::make_unique<TelnetLine>(std::move(line));
  return line;
}

bool EnvironmentLineFactory::IsStdio(int port) {
  return ValidPort(port) && ReadSetting(port).target.empty();
}

}  // namespace quorlin
