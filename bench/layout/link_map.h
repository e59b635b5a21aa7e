#pragma once
// The input sections of a GNU ld link map (-Wl,-Map): where each piece of code of
// each object file landed.
#include <cstdint>
#include <string>
#include <vector>

namespace quorlin::bench {

struct InputSection {
  uint64_t address = 0;
  uint64_t size = 0;
  std::string name;    // ".text._ZN7quorlin9KeyReader6GetKeyB5cxx11ENS_7KeyWaitE"
  std::string object;  // "libquorlin_door.a(key_reader.cpp.o)"
};

// The code sections (.text and .text.*) that the link kept, in address order.
std::vector<InputSection> CodeSections(const std::string& mapText);

// The section that holds the address, or nullptr.
const InputSection* SectionAt(const std::vector<InputSection>& sections, uint64_t address);

}  // namespace quorlin::bench
