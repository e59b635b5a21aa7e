// The one blocking wait: it says which descriptors it found something on.
#include "platform/time/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace quorlin {
namespace {

// Fills one of two pipes and checks that the wait's result has bit i set for entry i.
TEST(SystemClock, WaitSaysWhichDescriptorsHaveSomethingToRead) {
  int quiet[2], waiting[2];
  ASSERT_EQ(pipe(quiet), 0);
  ASSERT_EQ(pipe(waiting), 0);
  ASSERT_EQ(write(waiting[1], "k", 1), 1);
  SystemClock clock;
  const int descriptors[] = {quiet[0], -1, waiting[0]};
  // The -1 entry still takes up bit 1, so the waiting pipe at index 2 gives 0b100.
  EXPECT_EQ(clock.WaitForInput(descriptors, -1, -1, 1000), 0b100u);
  const int none[] = {quiet[0]};
  EXPECT_EQ(clock.WaitForInput(none, -1, -1, 0), 0u) << "the time ran out";
  close(waiting[1]);
  char taken;
  // Emptying the pipe leaves end of file as the one thing to report.
  ASSERT_EQ(read(waiting[0], &taken, 1), 1);
  const int hungUp[] = {waiting[0], quiet[0]};
  EXPECT_EQ(clock.WaitForInput(hungUp, -1, -1, 1000), 0b01u) << "a writer that went counts";
  for (const int descriptor : {quiet[0], quiet[1], waiting[0]}) close(descriptor);
}

}  // namespace
}  // namespace quorlin
