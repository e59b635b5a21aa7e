// Telnet output on a line that takes only part of what it is given: the caller still
// gets every byte, 255 doubled and in order, however the writes are cut.
#include "platform/line/telnet_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace quorlin {
namespace {

using namespace std::string_literals;

// A line that takes at most `room` bytes a write, as a caller who reads slowly.
class NarrowLine : public Line {
 public:
  explicit NarrowLine(size_t room, std::string& received) : room_(room), received_(received) {}
  bool Open(std::string&) override { return true; }
  void Close() override {}
  bool ReadAvailable(std::string&) override { return true; }
  bool Write(std::string_view bytes) override {
    received_.append(bytes);
    return true;
  }
  bool WriteAvailable(std::string_view bytes, size_t& taken) override {
    taken = std::min(room_, bytes.size());
    received_.append(bytes.substr(0, taken));
    return true;
  }
  bool OutputWaiting() const override { return false; }
  int WriteWaitDescriptor() const override { return -1; }
  void Drain() override {}
  bool CarrierPresent() override { return true; }
  int WaitDescriptor() const override { return -1; }
  ChildHandover HandToChild() override { return ChildHandover(-1, -1); }

 private:
  size_t room_;
  std::string& received_;
};

TEST(TelnetLine, OutputCutAnywhereArrivesWholeWith255Doubled) {
  const std::string text = "a\xff" "b\xff\xff" "c"s;
  const std::string onTheWire = "a\xff\xff" "b\xff\xff\xff\xff" "c"s;
  for (size_t room = 1; room <= onTheWire.size(); ++room) {
    SCOPED_TRACE("room " + std::to_string(room));
    std::string received;
    TelnetLine line(std::make_unique<NarrowLine>(room, received), TelnetRole::kBoardSession);
    std::string reason;
    ASSERT_TRUE(line.Open(reason));
    std::string_view left = text;
    for (int tries = 0; (!left.empty() || line.OutputWaiting()) && tries < 100; ++tries) {
      size_t taken = 0;
      ASSERT_TRUE(line.WriteAvailable(left, taken));
      left.remove_prefix(taken);
    }
    EXPECT_EQ(received, onTheWire);
    EXPECT_FALSE(line.OutputWaiting());
  }
}

}  // namespace
}  // namespace quorlin
