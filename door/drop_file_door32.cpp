// DOOR32.SYS: the caller's line by its inherited descriptor, the caller's real
// name, minutes, emulation and node. It names no location and no sysop.
#include "door/drop_file.h"

namespace quorlin {
namespace {

constexpr int kCommLocal = 0;
constexpr int kCommTelnet = 2;

}  // namespace

void ReadDoor32Lines(const std::vector<std::string>& lines, DropFileContents& dropFile) {
  DorInfoItems& items = dropFile.items;
  const int16_t commType = TruncatedInt16(lines[0]);
  items[1] = DropFileLine(lines, 4);  // the board software (or the board's name)
  items[2] = "Sysop";
  dropFile.sysopNamed = false;
  items[4] = commType == kCommLocal ? "COM0" : "COM1";
  items[5] = SpeedItem(DropFileLine(lines, 3));
  SplitFullName(lines[5], items[10], items[11]);
  items[14] = DropFileLine(lines, 10);
  items[15] = DropFileLine(lines, 8);
  items[16] = DropFileLine(lines, 9);
  dropFile.node = TruncatedInt16(lines[10]);
  if (commType != kCommLocal) {
    dropFile.inheritedDescriptor = TruncatedInt16(lines[1]);
    dropFile.inheritedTelnet = commType == kCommTelnet ? TelnetRole::kBoardSession : TelnetRole::kNone;
  }
}

}  // namespace quorlin
