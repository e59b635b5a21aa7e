// Small text helpers of start-up: numbers in files, names, directories.
#include <limits>

#include "door/text_items.h"

#include <algorithm>
#include "platform/screen/cp437.h"

namespace quorlin {

double LeadingNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  double value = 0;
  bool anyDigit = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    anyDigit = true;
    if (value > 1e12) value = 1e12;  // far beyond any 16-bit field; stops overflow
  }
  if (at < text.size() && text[at] == '.') {
    double scale = 0.1;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) {
      value += (text[at] - '0') * scale;
      anyDigit = true;
    }
  }
  if (!anyDigit) return 0;
  return negative ? -value : value;
}

int16_t ClampToInt16(double value) {
  if (value >= std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (value <= std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return int16_t(value);
}

// Numbers are at most 1e12 here, so whole numbers fit an int64_t; done without the
// maths library, which every door process would otherwise map. The fraction is
// compared, not added to: 0.49999999999999994 + 0.5 would round up to 1.
double RoundedToWhole(double value) {
  const double size = value < 0 ? -value : value;
  const auto whole = static_cast<int64_t>(size);
  const double rounded = double(size - double(whole) >= 0.5 ? whole + 1 : whole);
  return value < 0 ? -rounded : rounded;
}

int16_t NearestInt16(std::string_view text) { return ClampToInt16(RoundedToWhole(LeadingNumber(text))); }

int16_t TruncatedInt16(std::string_view text) { return ClampToInt16(double(int64_t(LeadingNumber(text)))); }

void CapitaliseWords(std::string& text) {
  for (size_t at = 0; at < text.size(); ++at) {
    const bool startsWord = at == 0 || text[at - 1] == ' ';
    text[at] = startsWord ? Cp437Upper(text[at]) : Cp437Lower(text[at]);
  }
}

// A lower-case CP437 letter among capitals ("M\x81LLER") is what a board's ASCII-only
// upper-casing leaves, so only an ASCII one shows a case the caller chose.
bool OneCase(std::string_view text) {
  const bool hasUpper = std::any_of(text.begin(), text.end(), Cp437IsUpper);
  const bool hasLower = std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return !hasUpper || !hasLower;
}

void CapitaliseOneCaseWords(std::string& text) {
  if (OneCase(text)) CapitaliseWords(text);
}

void AddTrailingBackslash(std::string& directory) {
  if (!directory.empty() && directory.back() != '\\') directory += '\\';
}

}  // namespace quorlin
