#pragma once
// UTF-8 for text kept in code page 437: what a UTF-8 terminal, journald or a syslog
// daemon must be given where the door's own text is CP437.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorlin {

// Appends the UTF-8 form of one Unicode character.
void AppendUtf8(char32_t character, std::string& out);
// Appends the CP437 text with bytes 128-255 as the UTF-8 of their glyphs; bytes 0-127
// (control characters and escape sequences among them) stay as they are.
void AppendCp437AsUtf8(std::string_view cp437, std::string& out);
// The same, as a text of its own.
std::string Cp437ToUtf8(std::string_view cp437);
// True when the text has a byte of 128 or more, which UTF-8 would write otherwise.
bool HasHighBytes(std::string_view text);

}  // namespace quorlin
