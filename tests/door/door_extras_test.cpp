// The extras on their own: how long a page of the sysop waits at each ring and after
// the sysop stays away, and what a key at a ring does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_extras.h"
#include "doubles/door_parts.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

const std::string kPaging = "Paging SysOp, please hold...\r\n";
const std::string kNotAvailable = "\r\nSorry, the SysOp is NOT available...\r\n";

struct ExtrasParts : SysopDoorParts {
  ExtrasParts() { StartCall(60); }
  DoorExtras extras{state, writer, keys, sysopKeys, control};
};

TEST(DoorExtras, APageWaitsASecondAfterEachRingAndTwoWhenTheSysopStaysAway) {
  struct Case {
    const char* name;
    int ring;         // the ring at which the sysop's key comes; 0: none comes
    std::string key;  // from the sysop's keyboard
    std::vector<int64_t> pauses;
    int bells;
  } cases[] = {
      {"no answer", 0, "", {1000, 1000, 1000, 1000, 1000, 2000}, 5},
      {"Escape at the first ring", 1, "\x1b", {2000}, 1},
      {"Escape at the third ring", 3, "\x1b", {1000, 1000, 2000}, 3},
      {"Escape at the fifth ring", 5, "\x1b", {1000, 1000, 1000, 1000, 2000}, 5},
      {"another key answers nothing", 2, "x", {1000, 1000, 1000, 1000, 1000, 2000}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtrasParts parts;
    bool given = false;
    parts.control.whileServicing = [&] {
      if (!given && c.ring > 0 && parts.screen.BellCount() == c.ring) {
        parts.keys.QueueLocalKey(c.key);
        given = true;
      }
    };
    parts.extras.PageSysop();
    EXPECT_EQ(parts.control.pauses, c.pauses);
    EXPECT_EQ(parts.screen.BellCount(), c.bells);
    parts.writer.FlushCallerOutput();
    EXPECT_EQ(Visible(parts.lineState.sent), Visible(kPaging + std::string(size_t(c.bells), '\x07') + kNotAvailable));
    EXPECT_EQ(parts.keys.PopLocalKey(), "") << "the key that came is the page's";
  }
}

}  // namespace
}  // namespace quorlin::testing
