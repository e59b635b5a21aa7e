// DORINFO<n>.DEF, read by lines: only the speed line and the location line are
// split, so a comma anywhere else (a board named "My BBS, Inc.") moves no item.
#include "door/drop_file.h"

namespace quorlin {

void ReadDorInfoLines(const std::vector<std::string>& lines, DropFileContents& dropFile) {
  DorInfoItems& items = dropFile.items;
  // Line 5, "2400 BAUD,N,8,1": the speed, then parity, data bits and stop bits.
  const std::vector<std::string> speed = SplitAtCommas(lines[4], 4);
  for (size_t part = 0; part < speed.size(); ++part) items[5 + part] = speed[part];
  // Line 9, "Springfield, IL": the city, and the state after the first comma.
  SplitLocation(lines[8], items[12], items[13]);
  // Every other line is one item, whole.
  static constexpr struct { size_t line, item; } kWholeLines[] = {
      {1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 9}, {7, 10}, {8, 11}, {10, 14}, {11, 15}, {12, 16}, {13, 17}, {14, 18}};
  for (const auto& whole : kWholeLines) {
    if (whole.line <= lines.size()) items[whole.item] = DropFileLine(lines, whole.line);
  }
}

}  // namespace quorlin
