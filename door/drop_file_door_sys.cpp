// DOOR.SYS, the 52-line form: port, speed, node, caller, location, minutes,
// graphics and the sysop's name, each on a line of its own.
#include "door/drop_file.h"
#include "platform/posix/ascii.h"

namespace quorlin {

void ReadDoorSysLines(const std::vector<std::string>& lines, DropFileContents& dropFile) {
  DorInfoItems& items = dropFile.items;
  std::string port = DropFileLine(lines, 1);  // "COM1:"
  if (!port.empty() && port.back() == ':') port.pop_back();
  items[4] = port;
  items[5] = SpeedItem(DropFileLine(lines, 2));
  dropFile.node = TruncatedInt16(lines[3]);
  SplitFullName(lines[9], items[10], items[11]);
  SplitLocation(lines[10], items[12], items[13]);
  items[15] = DropFileLine(lines, 15);
  items[16] = DropFileLine(lines, 19);
  const bool ansi = AsciiUpper(DropFileLine(lines, 20)).starts_with("GR");  // "NG", "7E": none
  items[14] = std::to_string(ansi ? 1 : 0);
  SplitFullName(lines[34], items[2], items[3]);
}

}  // namespace quorlin
