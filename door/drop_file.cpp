// Drop files of every kind: their names, their lines, and the cleaning of their items.
#include "door/drop_file.h"

#include <algorithm>

#include "platform/files/text_file.h"
#include "platform/posix/ascii.h"

namespace quorlin {
namespace {

// Turns a drop file's name into a kind and a node, and its text into the fields the door uses.
// ReadDropFileText cleans the lines, then checks for another kind's layout, the line count and the
// port or comm type, in that order. Only when these pass does the kind's own reader get the lines,
// and the readers index them on the strength of that count. The helpers between are shared by the
// checks and the readers, and nothing is kept between calls.
constexpr int kHighestDorInfoNode = 36;  // node 36 is DORINFOz.DEF

// The result points into the argument and lives no longer than its text. A path ending in a
// separator gives an empty name.
std::string_view BaseName(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// The node a DORINFO<n>.DEF name's n stands for; 0 when it stands for none.
int16_t DorInfoNode(char n) {
  // Case is dropped first, so "C" and "c" both give 13. Zero can mean "none" because nodes start
  // at 1; 'z' gives 11 + 25 = 36.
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
  // The length test comes first: without it the subtraction for the extension could wrap below
  // zero, and in a short name the stem and the extension could overlap.
  if (name.size() < kStem.size() + kExtension.size() ||
      !EqualIgnoringAsciiCase(name.substr(0, kStem.size()), kStem) ||
      !EqualIgnoringAsciiCase(name.substr(name.size() - kExtension.size()), kExtension)) {
    return std::nullopt;
  }
  // What is left between stem and extension: "DORINFO1.DEF" has 12 characters, less 7 and 4, which
  // leaves "1".
  const std::string_view n = name.substr(kStem.size(), name.size() - kStem.size() - kExtension.size());
  // A plain DORINFO.DEF is a known kind that says no node, which differs from an unknown name.
  if (n.empty()) return DropFileName{DropFileKind::kDorInfo};
  // Nodes are a single character, so DORINFO12.DEF is no known name; node 12 is DORINFOb.DEF.
  if (n.size() != 1 || DorInfoNode(n[0]) == 0) return std::nullopt;
  return DropFileName{DropFileKind::kDorInfo, DorInfoNode(n[0])};
}

std::string DorInfoFileName(int node) {
  if (node < 1 || node > kHighestDorInfoNode) return "";
  // The reverse of DorInfoNode; the two must change together. Node 10 gives '0', node 11 'a'.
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
    // Plain char may be signed; an accented letter above 127 would then be negative and be dropped
    // as a control character.
    const auto code = static_cast<unsigned char>(character);
    if (code >= 32 && code != 127) clean += character;
  }
  return clean;
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  // Only the space counts as a blank. Text of nothing but spaces gives an empty view.
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// Needs n from 1 to lines.size() and does not check it; ReadDropFileText's line count ensures this
// for the readers.
std::string DropFileLine(const std::vector<std::string>& lines, size_t n) {
  return std::string(WithoutLeadingBlanks(lines[n - 1]));
}

std::string DropFileWord(const std::vector<std::string>& lines, size_t n) {
  // The layout checks run before the line count is known to be enough, so a line past the end has
  // to be harmless.
  if (n > lines.size()) return "";
  std::string word = DropFileLine(lines, n);
  // For an empty word find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase still has
  // a valid start.
  word.erase(word.find_last_not_of(' ') + 1);
  return word;
}

std::string FullName(const std::string& first, const std::string& last) {
  return last.empty() ? first : first + " " + last;
}

std::vector<std::string> SplitAtCommas(std::string_view text, size_t pieces) {
  std::vector<std::string> parts;
  // Leaves room for the last piece, which keeps any further commas: "a,b,c" in 2 pieces gives "a"
  // and "b,c".
  while (parts.size() + 1 < pieces) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) break;
    parts.emplace_back(WithoutLeadingBlanks(text.substr(0, comma)));
    text.remove_prefix(comma + 1);
  }
  // Added in every case, so the result has at least one piece and SplitLocation may take parts[0]
  // unchecked.
  parts.emplace_back(WithoutLeadingBlanks(text));
  return parts;
}

void SplitLocation(std::string_view location, std::string& city, std::string& state) {
  const std::vector<std::string> parts = SplitAtCommas(location, 2);
  city = parts[0];
  state = parts.size() > 1 ? parts[1] : "";
}

// An unknown speed stays empty rather than reading " BAUD".
std::string SpeedItem(const std::string& speed) { return speed.empty() ? speed : speed + " BAUD"; }

const char* DropFileKindName(DropFileKind kind) {
  switch (kind) {
    case DropFileKind::kDorInfo: return "DORINFO<n>.DEF";
    case DropFileKind::kDoor32: return "DOOR32.SYS";
    case DropFileKind::kDoorSys: return "DOOR.SYS";
  }
  return "drop file";
}

namespace {

bool AllDigits(std::string_view text) {
  // all_of is true for empty text, so emptiness is tested apart; otherwise a lone "-" would pass
  // as a descriptor in LooksLikeDoor32.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "COM0" to "COMn", in any case; with the colon DOOR.SYS writes after it when asked.
bool IsPortName(std::string_view text, bool colon) {
  // With colon false a trailing colon is refused too, since it is not a digit.
  if (colon) {
    if (text.empty() || text.back() != ':') return false;
    text.remove_suffix(1);
  }
  // At least one digit must follow, so "COM" alone fails; "COM12" passes.
  return text.size() > 3 && EqualIgnoringAsciiCase(text.substr(0, 3), "COM") && AllDigits(text.substr(3));
}

// What each kind's first lines look like, to tell a file under another kind's name.
bool LooksLikeDorInfo(const std::vector<std::string>& lines) {
  return lines.size() >= MinimumDropFileLines(DropFileKind::kDorInfo) && IsPortName(DropFileWord(lines, 4), false);
}

bool LooksLikeDoor32(const std::vector<std::string>& lines) {
  std::string descriptor = DropFileWord(lines, 2);
  // A descriptor of -1 is legitimate, so one leading minus is taken off before the digits are
  // tested.
  if (!descriptor.empty() && descriptor[0] == '-') descriptor.erase(0, 1);
  const std::string commType = DropFileWord(lines, 1);
  // Any single digit passes as a comm type, as this only recognises the layout; ValueFault decides
  // which values are usable.
  return lines.size() >= MinimumDropFileLines(DropFileKind::kDoor32) && commType.size() == 1 && AllDigits(commType) &&
         AllDigits(descriptor);
}

// No line count is asked for, so a DOOR.SYS cut short is still recognised under another kind's
// name.
bool LooksLikeDoorSys(const std::vector<std::string>& lines) { return IsPortName(DropFileWord(lines, 1), true); }

bool LooksLike(DropFileKind kind, const std::vector<std::string>& lines) {
  switch (kind) {
    case DropFileKind::kDorInfo: return LooksLikeDorInfo(lines);
    case DropFileKind::kDoor32: return LooksLikeDoor32(lines);
    case DropFileKind::kDoorSys: return LooksLikeDoorSys(lines);
  }
  return false;
}

// The first line that shows a kind, for the sysop.
std::string Telltale(DropFileKind kind, const std::vector<std::string>& lines) {
  // Called once LooksLike has matched the kind, so the quoted lines exist and are worth showing.
  switch (kind) {
    case DropFileKind::kDorInfo: return "line 4 reads " + DropFileWord(lines, 4);
    case DropFileKind::kDoor32: return "lines 1 and 2 read " + DropFileWord(lines, 1) + " and " + DropFileWord(lines, 2);
    case DropFileKind::kDoorSys: return "line 1 reads " + DropFileWord(lines, 1);
  }
  return "";
}

std::optional<DropFileFault> OtherKindFault(DropFileKind kind, const std::vector<std::string>& lines) {
  for (const DropFileKind other : {DropFileKind::kDorInfo, DropFileKind::kDoor32, DropFileKind::kDoorSys}) {
    // The kind asked for is not tested against its own layout; its faults are left to the count
    // and ValueFault.
    if (other == kind || !LooksLike(other, lines)) continue;
    return DropFileFault{DropFileFault::Kind::kOtherKind,
                         "a " + std::string(DropFileKindName(other)) + " drop file (" + Telltale(other, lines) +
                             "), not a " + DropFileKindName(kind),
                         other};
  }
  return std::nullopt;
}

DropFileFault UnusableValue(size_t line, const char* what, const std::string& text, const char* allowed) {
  return {DropFileFault::Kind::kUnusableValue,
          "line " + std::to_string(line) + ", the " + what + ", reads \"" + text + "\"; it must be " + allowed};
}

// The port and the comm type choose the caller's line: one the door cannot tell is refused.
std::optional<DropFileFault> ValueFault(DropFileKind kind, const std::vector<std::string>& lines) {
  switch (kind) {
    case DropFileKind::kDorInfo:
      if (IsPortName(DropFileWord(lines, 4), false)) return std::nullopt;
      return UnusableValue(4, "port", DropFileWord(lines, 4), "COM0 (a local call) or COMn (a caller's line)");
    case DropFileKind::kDoorSys:
      // The port is accepted with or without its colon, because ReadDoorSysLines removes one only
      // if it is there.
      if (IsPortName(DropFileWord(lines, 1), true) || IsPortName(DropFileWord(lines, 1), false)) return std::nullopt;
      return UnusableValue(1, "port", DropFileWord(lines, 1), "COM0: (a local call) or COMn: (a caller's line)");
    case DropFileKind::kDoor32: {
      const std::string commType = DropFileWord(lines, 1);
      // Compared as text, so "01" is refused although it would read as the number 1.
      if (commType == "0" || commType == "1" || commType == "2") return std::nullopt;
      return UnusableValue(1, "comm type", commType, "0 (local), 1 (serial) or 2 (telnet)");
    }
  }
  return std::nullopt;
}

}  // namespace

bool ReadDropFileText(DropFileKind kind, std::string_view contents, DropFileContents& dropFile,
                      DropFileFault* fault) {
  std::vector<std::string> lines = SplitTextLines(WithoutByteOrderMark(contents));
  // Cleaning follows the split because CR and LF are control characters themselves; done earlier,
  // it would join the whole file into one line.
  for (std::string& line : lines) line = WithoutControlCharacters(line);
  // Tested before the count, so that the more telling fault is given: an 11-line DOOR32.SYS named
  // DORINFO1.DEF is reported as the wrong kind, not as one line short of 12.
  std::optional<DropFileFault> found = OtherKindFault(kind, lines);
  if (!found && lines.size() < MinimumDropFileLines(kind)) {
    found = DropFileFault{DropFileFault::Kind::kTooFewLines,
                          std::to_string(lines.size()) + " lines; a " + DropFileKindName(kind) + " has at least " +
                              std::to_string(MinimumDropFileLines(kind))};
  }
  // Runs only on a file with enough lines, so a short file is reported as short and not as having
  // a bad port.
  if (!found) found = ValueFault(kind, lines);
  if (found) {
    // The fault is optional, and Door::ReadDropFile passes none. On this path dropFile has not
    // been touched.
    if (fault) *fault = *found;
    return false;
  }
  // From here each reader may take its lines by number, as the count has been checked for this
  // same kind.
  switch (kind) {
    case DropFileKind::kDorInfo: ReadDorInfoLines(lines, dropFile); break;
    case DropFileKind::kDoor32: ReadDoor32Lines(lines, dropFile); break;
    case DropFileKind::kDoorSys: ReadDoorSysLines(lines, dropFile); break;
  }
  return true;
}

}  // namespace quorlin
