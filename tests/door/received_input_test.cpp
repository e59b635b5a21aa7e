// What the caller sends while the door takes no keys: held up to a bound, the rest
// left in the line, and every key taken in order once the door reads again.
#include <gtest/gtest.h>

#include <string>

#include "doubles/scripted_call.h"
#include "fossil/fossil.h"

namespace quorlin::testing {
namespace {

// Bytes that tell their place: a key lost or taken twice shows in the comparison.
std::string Numbered(size_t count, size_t from) {
  std::string bytes;
  for (size_t at = from; at < from + count; ++at) bytes += char('A' + at % 26);
  return bytes;
}

TEST(ReceivedInput, ACallerWhoSendsWithoutEndIsHeldAtTheBoundAndNothingIsLost) {
  FakeServices services;
  Fossil fossil(services.lines, services.clock);
  std::string reason;
  ASSERT_TRUE(fossil.FossilActivate(0, reason)) << reason;
  // Each status check (the minute's, a pause's) looks at the line while the caller
  // goes on sending; the fake line hands over all it holds at once.
  const size_t burst = Fossil::kReceivedAheadLimit / 2 + 1;
  std::string sent;
  for (int check = 0; check < 8; ++check) {
    const std::string more = Numbered(burst, sent.size());
    services.script.callerReceived += more;
    sent += more;
    EXPECT_EQ(fossil.FossilStatus(), Fossil::kCarrierDetect);
    EXPECT_LE(fossil.ReceivedAhead().size(), Fossil::kReceivedAheadLimit + burst);
  }
  EXPECT_EQ(fossil.ReceivedAhead().size(), 2 * burst) << "taken until the bound, then left in the line";
  // Read again: every key, in order, the ones left in the line after those held.
  std::string taken;
  for (;;) {
    fossil.NoteLineReadable();
    const std::optional<uint8_t> key = fossil.FossilReadAhead();
    if (!key) break;
    taken += char(*key);
    fossil.TakeReadAhead();
  }
  EXPECT_TRUE(taken == sent) << taken.size() << " of " << sent.size() << " bytes taken";
}

}  // namespace
}  // namespace quorlin::testing
