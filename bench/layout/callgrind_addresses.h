#pragma once
// The instructions a program ran, from a callgrind profile taken with
// --dump-instr=yes.
#include <cstdint>
#include <set>
#include <string>

namespace quorlin::bench {

// The addresses (relative to the object, as the link map gives them) of the
// instructions that ran in the object whose file name ends with objectName.
std::set<uint64_t> ExecutedAddresses(const std::string& profileText, const std::string& objectName);

}  // namespace quorlin::bench
