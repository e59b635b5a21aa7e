#pragma once
// A broken invariant stops the fuzzer with the reason, so the input is kept as a crash.
#include <cstdio>
#include <cstdlib>

namespace quorlin::fuzz {

inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace quorlin::fuzz
