#pragma once
// Small text helpers that the tests share for building and showing byte strings.
#include <string>

namespace quorlin::testing {

// Bytes shown escaped, so that a failing comparison shows control characters.
std::string Visible(const std::string& bytes);
// What EraseChars sends for count characters.
std::string Erased(int count);
// A screen row: the text padded with blanks to 80 columns.
std::string Row(const std::string& text);
// The caller's bytes without the cursor save and restore of the status-line redraws.
std::string WithoutStatusSaves(std::string bytes);

}  // namespace quorlin::testing
