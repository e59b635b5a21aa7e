#pragma once
// Small text helpers of start-up: numbers in files, names, directories.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorlin {

// Numbers in the files are read as the number at the start of the text, blanks
// before it skipped; a text that does not start with one gives 0.
double LeadingNumber(std::string_view text);
int16_t ClampToInt16(double value);
// The whole number nearest to the value, halves away from zero.
double RoundedToWhole(double value);
int16_t NearestInt16(std::string_view text);
int16_t TruncatedInt16(std::string_view text);

// Each word's first letter upper case, the rest lower, CP437's letters of both cases
// included ("J\x9aRGEN" gives "J\x81rgen").
void CapitaliseWords(std::string& text);
// True when the text's letters are all of one case ("JOHN DOE", "john doe", "J\x9aRGEN"),
// or it has none. A CP437 letter in capitals counts, one in lower case does not.
bool OneCase(std::string_view text);
// CapitaliseWords for a one-case text; a name written in both cases ("McDonald",
// "O'Brien") is kept as it is.
void CapitaliseOneCaseWords(std::string& text);
void AddTrailingBackslash(std::string& directory);

}  // namespace quorlin
