// Drop files of every kind: their names, their lines, and the cleaning of their items.
#include "door/drop_file.h"

#include "platform/files/text_file.h"
#include "platform/posix/ascii.h"

namespace quorlin {
namespace {

constexpr int kHighestDorInfoNode = 36;  // node 36 is DORINFOz.DEF

std::string_view BaseName(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// The node a DORINFO<n>.DEF name's n stands for; 0 when it stands for none.
int16_t DorInfoNode(char n) {
  const char lower = AsciiLower(n);
  if (lower >= '1' && lower <= '9') return int16_t(lower - '0');
  if (lower == '0') return 10;
  if (lower >= 'a' && lower <= 'z') return int16_t(11 + (lower - 'a'));
  return 0;
}

}  // namespace

std::optional<DropFileName> DropFileNameOf(std::string_view path) {
  const std::string_view name = BaseName(path);
  if (EqualIgnoringAsciiCase(name, "DOOR32.SYS")) return DropFileName{DropFileKind::kDoor32};
  if (EqualIgnoringAsciiCase(name, "DOOR.SYS")) return DropFileName{DropFileKind::kDoorSys};
  constexpr std::string_view kStem = "DORINFO", kExtension = ".DEF";
  if (name.size() < kStem.size() + kExtension.size() ||
      !EqualIgnoringAsciiCase(name.substr(0, kStem.size()), kStem) ||
      !EqualIgnoringAsciiCase(name.substr(name.size() - kExtension.size()), kExtension)) {
    return std::nullopt;
  }
  const std::string_view n = name.substr(kStem.size(), name.size() - kStem.size() - kExtension.size());
  if (n.empty()) return DropFileName{DropFileKind::kDorInfo};
  if (n.size() != 1 || DorInfoNode(n[0]) == 0) return std::nullopt;
  return DropFileName{DropFileKind::kDorInfo, DorInfoNode(n[0])};
}

std::string DorInfoFileName(int node) {
  if (node < 1 || node > kHighestDorInfoNode) return "";
  const char n = node <= 9 ? char('0' + node) : node == 10 ? '0' : char('a' + (node - 11));
  return std::string("DORINFO") + n + ".DEF";
}

size_t MinimumDropFileLines(DropFileKind kind) {
  switch (kind) {
    case DropFileKind::kDorInfo: return 12;  // the lines that hold items 1 to 16
    case DropFileKind::kDoor32: return 11;   // every line of the format, the node last
    case DropFileKind::kDoorSys: return 35;  // up to the sysop's name
  }
  return 0;
}

std::string WithoutControlCharacters(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (const char character : text) {
    const auto code = static_cast<unsigned char>(character);
    if (code >= 32 && code != 127) clean += character;
  }
  return clean;
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string DropFileLine(const std::vector<std::string>& lines, size_t n) {
  return std::string(WithoutLeadingBlanks(lines[n - 1]));
}

std::string DropFileWord(const std::vector<std::string>& lines, size_t n) {
  if (n > lines.size()) return "";
  std::string word = DropFileLine(lines, n);
  word.erase(word.find_last_not_of(' ') + 1);
  return word;
}

std::string FullName(const std::string& first, const std::string& last) {
  return last.empty() ? first : first + " " + last;
}

std::vector<std::string> SplitAtCommas(std::string_view text, size_t pieces) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < pieces) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) break;
    parts.emplace_back(WithoutLeadingBlanks(text.substr(0, comma)));
    text.remove_prefix(comma + 1);
  }
  parts.emplace_back(WithoutLeadingBlanks(text));
  return parts;
}

void SplitLocation(std::string_view location, std::string& city, std::string& state) {
  const std::vector<std::string> parts = SplitAtCommas(location, 2);
  city = parts[0];
  state = parts.size() > 1 ? parts[1] : "";
}

std::string SpeedItem(const std::string& speed) { return speed.empty() ? speed : speed + " BAUD"; }

bool ReadDropFileText(DropFileKind kind, std::string_view contents, DropFileContents& dropFile) {
  std::vector<std::string> lines = SplitTextLines(WithoutByteOrderMark(contents));
  if (lines.size() < MinimumDropFileLines(kind)) return false;
  for (std::string& line : lines) line = WithoutControlCharacters(line);
  switch (kind) {
    case DropFileKind::kDorInfo: ReadDorInfoLines(lines, dropFile); break;
    case DropFileKind::kDoor32: ReadDoor32Lines(lines, dropFile); break;
    case DropFileKind::kDoorSys: ReadDoorSysLines(lines, dropFile); break;
  }
  return true;
}

}  // namespace quorlin
