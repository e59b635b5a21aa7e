#pragma once
// Code page 437, the PC's character set: the glyph each byte shows on screen, as a
// Unicode character for a UTF-8 terminal and as an ASCII look-alike for any other.
#include <cstdint>
#include <optional>

namespace quorlin {

// Bytes 0 and 32 are blank; control codes show their PC glyphs (1 is U+263A).
wchar_t Cp437ToUnicode(uint8_t byte);
// Box lines become '-', '=', '|' and '+', blocks '#', accented letters their base letter.
char Cp437ToAscii(uint8_t byte);
// The byte that shows a character: ASCII characters (0-127) stand for themselves,
// others are looked up among bytes 128-255. The glyphs of control codes are not
// given back, as their bytes would read as control keys.
std::optional<uint8_t> UnicodeToCp437(wchar_t character);

// Case as ASCII has it, and as code page 437 has it for the letters it holds in both
// cases (Ç ç, Ä ä, Å å, É é, Æ æ, Ö ö, Ü ü, Ñ ñ). A letter it holds in one case only (à, ß)
// has no case here, and every other byte is left as it is.
bool Cp437IsUpper(char c);
bool Cp437IsLower(char c);
char Cp437Upper(char c);
char Cp437Lower(char c);

}  // namespace quorlin
