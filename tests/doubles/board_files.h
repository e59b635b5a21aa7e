#pragma once
// The drop files of today's boards, as tests/data/dropfiles holds them.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quorlin::testing {

// A drop file as a board writes it, by its name in tests/data/dropfiles; a missing
// one fails the test loudly instead of reading as an empty file.
inline std::string BoardDropFile(const std::string& name) {
  const std::string path = std::string(TEST_DATA_DIR) + "/dropfiles/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing test fixture " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace quorlin::testing
