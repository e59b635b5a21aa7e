// Telnet output on a line that takes only part of what it is given: the caller still
// gets every byte, 255 doubled and in order, however the writes are cut.
#include "platform/line/telnet_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "doubles/quiet_line.h"

namespace quorlin {
namespace {

using namespace std::string_literals;

// A line that takes at most `room` bytes a write, as a caller who reads slowly.
class NarrowLine : public testing::QuietLine {
 public:
  explicit NarrowLine(size_t room, std::string& received) : room_(room), received_(received) {}
  void SetRoom(size_t room) { room_ = room; }
  bool Write(std::string_view bytes) override {
    received_.append(bytes);
    return true;
  }
  bool WriteAvailable(std::string_view bytes, size_t& taken) override {
    taken = std::min(room_, bytes.size());
    received_.append(bytes.substr(0, taken));
    return true;
  }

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

// A caller who floods option requests and never reads: each read brings a burst of
// them, and the line takes nothing until the caller reads again.
class FloodingLine : public NarrowLine {
 public:
  FloodingLine(std::string burst, std::string& received) : NarrowLine(0, received), burst_(std::move(burst)) {}
  bool ReadAvailable(std::string& into) override {
    into += burst_;
    return true;
  }
  void StartReading() { SetRoom(SIZE_MAX); }

 private:
  std::string burst_;
};

TEST(TelnetLine, AnswersOwedToACallerWhoNeverReadsStayBounded) {
  std::string toggles;
  for (int i = 0; i < 1000; ++i) toggles += "\xff\xfd\x01\xff\xfe\x01\xff\xfb\x18\xff\xfc\x18"s;
  std::string received;
  auto flooding = std::make_unique<FloodingLine>(toggles, received);
  FloodingLine& caller = *flooding;
  TelnetLine line(std::move(flooding), TelnetRole::kBoardSession);
  std::string reason;
  ASSERT_TRUE(line.Open(reason));
  std::string keys;
  for (int burst = 0; burst < 1000; ++burst) ASSERT_TRUE(line.ReadAvailable(keys));  // 12 MB of requests
  EXPECT_EQ(keys, "");
  caller.StartReading();
  size_t taken = 0;
  ASSERT_TRUE(line.WriteAvailable("hello", taken));
  EXPECT_EQ(taken, 5u);
  EXPECT_LE(received.size(), 64u * 1024 + 5) << "what the caller did not read was kept without bound";
  EXPECT_TRUE(received.ends_with("hello"));
  EXPECT_GT(received.size(), 5u) << "the first answers are still owed";
}

}  // namespace
}  // namespace quorlin
