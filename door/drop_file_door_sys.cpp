// DOOR.SYS, the 52-line form: port, speed, node, caller, location, minutes,
// graphics and the sysop's name, each on a line of its own.
#include "door/drop_file.h"
#include "platform/posix/ascii.h"

namespace quorlin {

void ReadDoorSysLines(const std::vector<std::string>& lines, DropFileContents& dropFile) {
  DorInfoItems& items = dropFile.items;
  items.port = DropFileWord(lines, 1);  // "COM1:"
  if (!items.port.empty() && items.port.back() == ':') items.port.pop_back();
  items.speed = SpeedItem(DropFileLine(lines, 2));
  dropFile.node = TruncatedInt16(DropFileLine(lines, 4));
  items.callerName = DropFileWord(lines, 10);
  dropFile.callerAlias = DropFileWord(lines, 36);  // missing from a short form of 35 lines
  SplitLocation(DropFileLine(lines, 11), items.callerCity, items.callerState);
  items.securityLevel = DropFileLine(lines, 15);
  items.minutesLeft = NearestInt16(DropFileLine(lines, 19));
  items.ansiGraphics = AsciiUpper(DropFileLine(lines, 20)).starts_with("GR");  // "NG", "7E": none
  items.sysopName = DropFileWord(lines, 35);
}

}  // namespace quorlin
