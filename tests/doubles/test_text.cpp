/*
 * Builds and rewrites byte strings for comparisons, keeping no state between calls.
 */
#include "doubles/test_text.h"

#include <cstdio>

namespace quorlin::testing {

std::string Visible(const std::string& bytes) {
  std::string shown;
  for (const char character : bytes) {
    const auto c = static_cast<unsigned char>(character);
    // The backslash becomes \x5c, so literal text such as \x07 differs from byte 7.
    if (c >= 32 && c < 127 && c != '\\') {
      shown += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  return shown;
}

std::string Erased(int count) {
  std::string erase;
  for (int i = 0; i < count; ++i) erase += "\b \b";
  return erase;
}

std::string Row(const std::string& text) {
  std::string row = text;
  // This also cuts: text over 80 bytes loses its end.
  row.resize(80, ' ');
  return row;
}

std::string WithoutStatusSaves(std::string bytes) {
  for (const std::string sequence : {"\x1b[s", "\x1b[u"}) {
    // Each search restarts at the front, so a sequence joined by an erase goes too.
    for (size_t at; (at = bytes.find(sequence)) != std::string::npos;) bytes.erase(at, sequence.size());
  }
  return bytes;
}

}  // namespace quorlin::testing
