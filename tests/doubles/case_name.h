#pragma once
// Names each instance of a parameterised test after the `name` of its case.
#include <gtest/gtest.h>

#include <string>

namespace quorlin::testing {

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& instance) const {
    return instance.param.name;
  }
};

}  // namespace quorlin::testing
