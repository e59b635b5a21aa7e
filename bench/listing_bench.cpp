// Figure 9: the writes on the line that the listing of an 8-line message takes, from
// the caller's "L" to the menu's question again; one write is the floor.
#include <regex>
#include <sstream>

#include "harness.h"

namespace quorlin::bench {
namespace {

double ListingWrites(const Program& program, const DoorFolder& folder) {
  CallerLine line(LineKind::kStdioSocketpair);
  DoorProcess door(program, folder.Path(), line);
  if (!door.ReadUntil(kFirstPrompt)) return NAN;
  for (int number = 1; number <= 8; ++number) {
    const std::string next = number < 8 ? " " + std::to_string(number + 1) + ": " : "<Q>uit: ";
    if (!door.Type("Line " + std::to_string(number) + " of the listing") || !door.Key('\r', next)) return NAN;
  }
  SleepMs(20);
  Strace strace(door.Pid(), {"-e", "trace=write,writev,sendto,sendmsg,pwrite64"});
  if (!strace.Attached()) return NAN;
  door.Send("l");
  if (!door.ReadUntil("<Q>uit: ")) return NAN;
  SleepMs(20);
  std::istringstream trace(strace.Stop());
  static const std::regex lineWrite(R"(^(write|writev|sendto|sendmsg|pwrite64)\([013],)");
  int writes = 0;
  for (std::string text; std::getline(trace, text);) {
    if (std::regex_search(text, lineWrite)) ++writes;
  }
  return writes;
}

}  // namespace

void RunListingBench(Report& report, const Programs& programs) {
  DoorFolder folder;
  Figure& writes = report.Add(Figure("9", "writes of an 8-line listing and the menu after it", "", 0,
                                     Goal::AtMost(1, "1 (one write per step)")));
  writes.FixFloor(1);
  for (int round = 0; round < Rounds(); ++round) {
    for (const Program& program : programs.doors) writes.Add(program.label, ListingWrites(program, folder));
  }
}

}  // namespace quorlin::bench
