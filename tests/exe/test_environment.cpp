// What every process an exe test starts inherits from it: a runtime directory of
// the test's own, so that the nodes it starts put their sockets there and its
// monitors look there, never in the one other doors of this user share; and the
// door's clock sped up.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "doubles/temp_dir.h"
#include "exe/door_clock.h"

namespace quorlin::testing {
namespace {

class ExeTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    runtime_ = std::make_unique<TempDir>("quorlin-runtime-");
    chmod(runtime_->path.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime_->path.c_str(), 1);
    setenv("QUORLIN_TIME_SCALE", std::to_string(kDoorTimeScale).c_str(), 1);
  }
  void TearDown() override { runtime_.reset(); }

 private:
  std::unique_ptr<TempDir> runtime_;
};

[[maybe_unused]] ::testing::Environment* const kExeTestEnvironment = ::testing::AddGlobalTestEnvironment(
    new ExeTestEnvironment);

}  // namespace
}  // namespace quorlin::testing
