#pragma once
// The board's drop file, of any kind the door reads, read into the named fields of
// DorInfoItems, so that the rest of the door knows one layout.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_state.h"
#include "door/text_items.h"
#include "platform/line/line_address.h"

namespace quorlin {

enum class DropFileKind { kDorInfo, kDoor32, kDoorSys };

// What a drop file's name says: its kind (DORINFO<n>.DEF, DOOR32.SYS, DOOR.SYS, told
// apart without regard to case) and, for DORINFO<n>.DEF, the node n stands for (0
// when the name has no n). Nothing for a name of no known kind.
struct DropFileName {
  DropFileKind kind;
  int16_t node = 0;
};
std::optional<DropFileName> DropFileNameOf(std::string_view path);

// The DORINFO<n>.DEF name boards give node n: 1 to 9, 0 for node 10, a, b, ... for
// nodes 11 to 36. Empty for a node outside 1 to 36.
std::string DorInfoFileName(int node);

// The lines a drop file of the kind must hold at least.
size_t MinimumDropFileLines(DropFileKind kind);

struct DropFileContents {
  DorInfoItems items;  // as read; OpenDoor capitalises the names and the place
  // The name the caller chose on the board, where the file gives one beside the real
  // name (DOOR32.SYS, DOOR.SYS); empty otherwise.
  std::string callerAlias;
  int16_t node = 0;    // 0 when the file does not say
  // DOOR32.SYS with a caller on line: the descriptor of its line 2 and what the
  // line carries (serial bytes, or telnet whose session the board owns).
  std::optional<int> inheritedDescriptor;
  TelnetRole inheritedTelnet = TelnetRole::kNone;
};

// The kind's name as the sysop reads it: "DORINFO<n>.DEF", "DOOR32.SYS", "DOOR.SYS".
const char* DropFileKindName(DropFileKind kind);

// Why a drop file's text cannot be used.
struct DropFileFault {
  enum class Kind {
    kTooFewLines,
    kOtherKind,      // it is a drop file of another kind, under this kind's name
    kUnusableValue,  // a port or comm type the door cannot use
  } kind = Kind::kTooFewLines;
  // What the door found, as the sysop reads it after the file's path: "a DOOR.SYS
  // drop file (line 1 reads COM1:)", "line 4, the port, reads \"LOCAL\"; ...".
  std::string found;
  DropFileKind otherKind = DropFileKind::kDorInfo;  // kOtherKind
};

// Reads the text of a drop file of the kind (lines end in CR LF, LF or CR; a UTF-8
// byte-order mark at the start is ignored). Every item is cleaned of control
// characters. False when the file cannot be used: fewer lines than the kind needs,
// the lines of another kind, or a port or comm type the door cannot use; the fault,
// when asked for, says which.
bool ReadDropFileText(DropFileKind kind, std::string_view contents, DropFileContents& dropFile,
                      DropFileFault* fault = nullptr);

// The kinds one by one, for the reader above: each takes the file's lines.
void ReadDorInfoLines(const std::vector<std::string>& lines, DropFileContents& dropFile);
void ReadDoor32Lines(const std::vector<std::string>& lines, DropFileContents& dropFile);
void ReadDoorSysLines(const std::vector<std::string>& lines, DropFileContents& dropFile);

// The text without its control characters (0 to 31 and 127): nothing a board or a
// caller wrote into a name reaches a screen or a file as a terminal command.
std::string WithoutControlCharacters(std::string_view text);
// The text without the blanks before it, as every drop-file item is read.
std::string_view WithoutLeadingBlanks(std::string_view text);

// Helpers of the readers. Line n (counted from 1) without the blanks before it:
std::string DropFileLine(const std::vector<std::string>& lines, size_t n);
// The same without the blanks after it too, as names and ports are taken; empty for
// a line the file does not have.
std::string DropFileWord(const std::vector<std::string>& lines, size_t n);
// A first and a last name as one: "Carol Jones", and "Carol" alone when the last is empty.
std::string FullName(const std::string& first, const std::string& last);
// Splits the text at its commas, at most pieces - 1 times; blanks before each piece go.
std::vector<std::string> SplitAtCommas(std::string_view text, size_t pieces);
// "Springfield, IL": city "Springfield", state "IL"; no comma, no state.
void SplitLocation(std::string_view location, std::string& city, std::string& state);
// A bare speed as DORINFO writes it, "38400 BAUD", so the status row shows it.
std::string SpeedItem(const std::string& speed);

}  // namespace quorlin
