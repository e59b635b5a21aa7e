#pragma once

#include <array>
#include <string>

namespace quorlin {

// Where the door's helper files are installed, beside the running program: lib/quorlin/
// in the program's own directory (a build tree), then ../lib/quorlin/ (bin/ and lib/ of
// one prefix). Each ends in '/'.
std::array<std::string, 2> HelperPlaces();

}  // namespace quorlin
