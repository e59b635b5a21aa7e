#include "layout/link_map.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace quorlin::bench {
namespace {

bool IsCodeSection(const std::string& name) { return name == ".text" || name.starts_with(".text."); }

// " .text.name 0xADDR 0xSIZE object", or the name alone on its line when it is long
// and the numbers on the next.
bool ReadNumbers(std::istringstream& words, InputSection& section) {
  std::string address, size;
  if (!(words >> address >> size >> section.object)) return false;
  if (!address.starts_with("0x") || !size.starts_with("0x")) return false;
  section.address = std::stoull(address, nullptr, 16);
  section.size = std::stoull(size, nullptr, 16);
  return section.address != 0 && section.size != 0;
}

}  // namespace

std::vector<InputSection> CodeSections(const std::string& mapText) {
  std::vector<InputSection> sections;
  const size_t layout = mapText.find("Linker script and memory map");
  std::istringstream lines(layout == std::string::npos ? "" : mapText.substr(layout));
  std::string pending;  // a section name whose numbers are on the next line
  for (std::string line; std::getline(lines, line);) {
    // Input sections are indented by one blank; output sections are not.
    const bool inputLine = line.size() > 1 && line[0] == ' ' && line[1] != ' ';
    std::istringstream words(line);
    InputSection section;
    if (inputLine) {
      words >> section.name;
      pending.clear();
      if (!IsCodeSection(section.name)) continue;
      if (line.find("0x") == std::string::npos) {
        pending = section.name;
        continue;
      }
    } else if (!pending.empty() && line.starts_with("  ")) {
      section.name = std::exchange(pending, "");
    } else {
      pending.clear();
      continue;
    }
    if (ReadNumbers(words, section)) sections.push_back(section);
  }
  std::sort(sections.begin(), sections.end(),
            [](const InputSection& a, const InputSection& b) { return a.address < b.address; });
  return sections;
}

const InputSection* SectionAt(const std::vector<InputSection>& sections, uint64_t address) {
  auto after = std::upper_bound(sections.begin(), sections.end(), address,
                                [](uint64_t at, const InputSection& section) { return at < section.address; });
  if (after == sections.begin()) return nullptr;
  const InputSection& section = *(after - 1);
  return address < section.address + section.size ? &section : nullptr;
}

}  // namespace quorlin::bench
