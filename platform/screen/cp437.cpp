#include "platform/screen/cp437.h"

#include <array>

namespace quorlin {
namespace {

// Glyphs of bytes 0-31; byte 0 shows as a blank.
constexpr std::array<char16_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char16_t kHouse = 0x2302;  // byte 127

// Glyphs of bytes 128-255.
constexpr std::array<char16_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Look-alikes of bytes 0-31, 127 and 128-255, indexed like the glyph tables.
constexpr char kLowAscii[] = " oo****.#ooo+dd*><|!PS-|^v><L-^v";
constexpr char kHouseAscii = '^';
constexpr char kHighAscii[] =
    "CueaaaaceeeiiiAA"   // 128
    "EaAooouuyOUcLYPf"   // 144
    "aiounNao?--%%!<>"   // 160
    "###|++++++|+++++"   // 176
    "++++-++++++++=++"   // 192
    "+++++++++++#####"   // 208
    "aBGnEoutOOOd8oen"   // 224
    "=+><()/~o..vn2# ";  // 240
static_assert(sizeof(kLowAscii) == 33 && sizeof(kHighAscii) == 129);

struct CasePair {
  uint8_t upper, lower;
};
constexpr CasePair kHighCasePairs[] = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
                                       {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4}};

// The pair a byte of 128-255 belongs to, nullptr for none.
const CasePair* HighCasePair(char c) {
  const auto byte = static_cast<uint8_t>(c);
  for (const CasePair& pair : kHighCasePairs) {
    if (pair.upper == byte || pair.lower == byte) return &pair;
  }
  return nullptr;
}

}  // namespace

wchar_t Cp437ToUnicode(uint8_t byte) {
  if (byte < 32) return kLowGlyphs[byte];
  if (byte == 127) return kHouse;
  if (byte >= 128) return kHighGlyphs[byte - 128];
  return byte;
}

char Cp437ToAscii(uint8_t byte) {
  if (byte < 32) return kLowAscii[byte];
  if (byte == 127) return kHouseAscii;
  if (byte >= 128) return kHighAscii[byte - 128];
  return static_cast<char>(byte);
}

std::optional<uint8_t> UnicodeToCp437(wchar_t character) {
  if (character >= 0 && character < 128) return static_cast<uint8_t>(character);
  for (size_t i = 0; i < kHighGlyphs.size(); ++i) {
    if (static_cast<wchar_t>(kHighGlyphs[i]) == character) return static_cast<uint8_t>(128 + i);
  }
  return std::nullopt;
}

bool Cp437IsUpper(char c) {
  if (c >= 'A' && c <= 'Z') return true;
  const CasePair* pair = HighCasePair(c);
  return pair != nullptr && pair->upper == static_cast<uint8_t>(c);
}

bool Cp437IsLower(char c) {
  if (c >= 'a' && c <= 'z') return true;
  const CasePair* pair = HighCasePair(c);
  return pair != nullptr && pair->lower == static_cast<uint8_t>(c);
}

char Cp437Upper(char c) {
  if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
  const CasePair* pair = HighCasePair(c);
  return pair != nullptr ? static_cast<char>(pair->upper) : c;
}

char Cp437Lower(char c) {
  if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
  const CasePair* pair = HighCasePair(c);
  return pair != nullptr ? static_cast<char>(pair->lower) : c;
}

}  // namespace quorlin
