// What the monitor takes from the door it watches: a door that sends without end
// still leaves the sysop's keys their turn.
#include "monitor/session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/monitoring/monitor_protocol.h"
#include "platform/screen/local_screen.h"

namespace quorlin {
namespace {

TEST(MonitorSession, DoorMessagesAreTakenAFewAtATurnUntilTheDoorCloses) {
  int ends[2];
  // SOCK_SEQPACKET keeps message bounds, so each send below arrives as one notice. SOCK_NONBLOCK
  // lets a turn on an empty queue come back instead of hanging the test.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
  const int monitor = ends[0], door = ends[1];
  // Ten more than one call may take: the first turn stops at the limit with ten still queued, the
  // second takes those ten, the third finds none.
  constexpr int kSent = kMostDoorMessagesPerTurn + 10;
  for (int number = 0; number < kSent; ++number) {
    const std::string notice = EncodeMessage(MonitorMessage::kNotice, "notice " + std::to_string(number));
    ASSERT_EQ(send(door, notice.data(), notice.size(), 0), ssize_t(notice.size()));
  }
  LocalScreen received;
  std::vector<std::string> notices;
  const auto notify = [&notices](std::string_view notice) { notices.emplace_back(notice); };
  struct Turn {
    bool doorThere;
    size_t noticesSoFar;
  } turns[] = {{true, kMostDoorMessagesPerTurn}, {true, kSent}, {true, kSent}};
  for (const Turn& turn : turns) {
    EXPECT_EQ(TakeDoorMessages(monitor, received, notify), turn.doorThere);
    EXPECT_EQ(notices.size(), turn.noticesSoFar);
  }
  ASSERT_EQ(notices.size(), size_t(kSent));
  for (int number = 0; number < kSent; ++number) EXPECT_EQ(notices[size_t(number)], "notice " + std::to_string(number));
  close(door);
  // The queue was already empty in the third turn, which returned true; it is the closed peer that
  // makes the result false.
  EXPECT_FALSE(TakeDoorMessages(monitor, received, notify)) << "the door has gone";
  close(monitor);
}

}  // namespace
}  // namespace quorlin
