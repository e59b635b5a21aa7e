/*
 * Writes code points as UTF-8 of one to four bytes and passes the high bytes of CP437 text through
 * that encoder.
 */
#include "platform/charset/utf8.h"

#include "platform/screen/cp437.h"

namespace quorlin {

void AppendUtf8(char32_t character, std::string& out) {
  if (character < 0x80) {
    out.push_back(char(character));
  } else if (character < 0x800) {
    out.push_back(char(0xC0 | (character >> 6)));
    out.push_back(char(0x80 | (character & 0x3F)));
  } else if (character < 0x10000) {
    // U+2588 gives E2 96 88: 2 from the top four bits, then 16 and 08 hex from the two groups of
    // six.
    out.push_back(char(0xE0 | (character >> 12)));
    out.push_back(char(0x80 | ((character >> 6) & 0x3F)));
    out.push_back(char(0x80 | (character & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (character >> 18)));
    out.push_back(char(0x80 | ((character >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((character >> 6) & 0x3F)));
    out.push_back(char(0x80 | (character & 0x3F)));
  }
}

void AppendCp437AsUtf8(std::string_view cp437, std::string& out) {
  for (const char c : cp437) {
    // Where char is signed, DB hex would be negative and pass for ASCII without this cast.
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      AppendUtf8(char32_t(Cp437ToUnicode(byte)), out);
    }
  }
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  // Only a lower bound: high bytes take more than one byte in UTF-8, so out may still grow.
  out.reserve(cp437.size());
  AppendCp437AsUtf8(cp437, out);
  return out;
}

bool HasHighBytes(std::string_view text) {
  for (const char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace quorlin
