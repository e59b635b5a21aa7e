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
  const int16_t commType = TruncatedInt16(DropFileLine(lines, 1));
  items.boardName = DropFileLine(lines, 4);  // the board software (or the board's name)
  items.sysopName = "Sysop";
  items.port = commType == kCommLocal ? "COM0" : "COM1";
  items.speed = SpeedItem(DropFileLine(lines, 3));
  items.callerName = DropFileWord(lines, 6);  // the real name
  dropFile.callerAlias = DropFileWord(lines, 7);
  items.securityLevel = DropFileLine(lines, 8);
  items.minutesLeft = NearestInt16(DropFileLine(lines, 9));
  // 0 is plain ASCII; ANSI, AVATAR, RIP and above draw colour.
  items.ansiGraphics = LeadingNumber(DropFileLine(lines, 10)) > 0;
  dropFile.node = TruncatedInt16(DropFileLine(lines, 11));
  if (commType != kCommLocal) {
    dropFile.inheritedDescriptor = TruncatedInt16(DropFileLine(lines, 2));
    dropFile.inheritedTelnet = commType == kCommTelnet ? TelnetRole::kBoardSession : TelnetRole::kNone;
  }
}

}  // namespace quorlin
