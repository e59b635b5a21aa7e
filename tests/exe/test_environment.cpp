// What every process an exe test starts inherits from it: the door's clock sped up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "exe/door_clock.h"

namespace quorlin::testing {
namespace {

class ExeTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { setenv("QUORLIN_TIME_SCALE", std::to_string(kDoorTimeScale).c_str(), 1); }
};

[[maybe_unused]] ::testing::Environment* const kExeTestEnvironment = ::testing::AddGlobalTestEnvironment(
    new ExeTestEnvironment);

}  // namespace
}  // namespace quorlin::testing
