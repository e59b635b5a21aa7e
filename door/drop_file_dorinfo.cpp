// DORINFO<n>.DEF, read by lines: only the speed line and the location line are
// split, so a comma anywhere else (a board named "My BBS, Inc.") moves no field.
#include "door/drop_file.h"

namespace quorlin {

void ReadDorInfoLines(const std::vector<std::string>& lines, DropFileContents& dropFile) {
  DorInfoItems& items = dropFile.items;
  items.boardName = DropFileLine(lines, 1);
  // The first name and the last name on lines of their own, joined by one blank
  // (none after a one-word name).
  items.sysopName = FullName(DropFileWord(lines, 2), DropFileWord(lines, 3));
  items.port = DropFileWord(lines, 4);
  // Line 5, "2400 BAUD,N,8,1": the speed, then parity, data bits and stop bits.
  const std::vector<std::string> speed = SplitAtCommas(DropFileLine(lines, 5), 4);
  std::string* const speedFields[] = {&items.speed, &items.parity, &items.dataBits, &items.stopBits};
  for (size_t part = 0; part < speed.size(); ++part) *speedFields[part] = speed[part];
  items.networkType = DropFileLine(lines, 6);
  items.callerName = FullName(DropFileWord(lines, 7), DropFileWord(lines, 8));
  // Line 9, "Springfield, IL": the city, and the state after the first comma.
  SplitLocation(DropFileLine(lines, 9), items.callerCity, items.callerState);
  items.ansiGraphics = LeadingNumber(DropFileLine(lines, 10)) > 0;
  items.securityLevel = DropFileLine(lines, 11);
  items.minutesLeft = NearestInt16(DropFileLine(lines, 12));
}

}  // namespace quorlin
