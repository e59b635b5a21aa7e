// The sysop console of the call: none until the door knows where the caller is, then
// the platform's choice, made once.
#include <gtest/gtest.h>

#include "door/console_choice.h"
#include "doubles/scripted_call.h"

namespace quorlin::testing {
namespace {

TEST(ConsoleChoice, IsHeadlessUntilChosenAndChosenOnce) {
  FakeServices services;
  ConsoleChoice choice(services.consoles);
  EXPECT_FALSE(choice.Console().Present()) << "nothing is drawn before the caller's line is known";
  EXPECT_EQ(services.consoles.chosen, 0);
  choice.Choose(Platform::CallerOnStdio::kNo);
  EXPECT_EQ(&choice.Console(), &services.console);
  choice.Choose(Platform::CallerOnStdio::kYes);
  EXPECT_EQ(services.consoles.chosen, 1) << "a later choice, a failure's, leaves the first";
  EXPECT_EQ(services.consoles.chosenFor, Platform::CallerOnStdio::kNo);
}

}  // namespace
}  // namespace quorlin::testing
