#pragma once
// ASCII case folding: DOS names and the caller's answers fold only A-Z and a-z,
// whatever the locale says of other bytes (code page 437 letters stay as they are).
#include <string>
#include <string_view>

namespace quorlin {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The first character of a key, upper-cased; NUL for an empty key.
inline char UpperKey(std::string_view key) { return key.empty() ? '\0' : AsciiUpper(key[0]); }

inline std::string AsciiUpper(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t at = 0; at < a.size(); ++at) {
    if (AsciiLower(a[at]) != AsciiLower(b[at])) return false;
  }
  return true;
}

}  // namespace quorlin
