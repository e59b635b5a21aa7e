// The start-up check of the files a save writes: one listing per directory must
// resolve and judge each name exactly as the lookup and the checks of one file do.
#include "platform/files/write_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "doubles/other_user.h"
#include "doubles/temp_dir.h"
#include "platform/files/dos_path.h"
#include "platform/files/file_store.h"

namespace quorlin {
namespace {

using Kind = PlannedWrite::Kind;

PlannedWrite Replaced(const std::string& dosName) { return {dosName, Kind::kReplacedWhole, ""}; }
PlannedWrite Appended(const std::string& dosName) { return {dosName, Kind::kAppended, ""}; }

// What the check says of the writes: the paths it resolved and its verdict.
std::string Said(std::vector<PlannedWrite> writes) {
  std::string reason;
  const bool can = CheckWritable(writes, reason);
  std::string said = can ? "can" : "cannot: " + reason;
  if (can) {
    for (const PlannedWrite& write : writes) said += " | " + write.path;
  }
  return said;
}

// The same, one file at a time with ResolveDosPath, CanReplaceWhole and CanAppendTo.
std::string SaidFileByFile(const std::vector<PlannedWrite>& writes) {
  std::string said;
  for (const PlannedWrite& write : writes) {
    const std::string path = ResolveDosPath(write.dosName);
    std::string reason;
    const bool can = write.kind == Kind::kReplacedWhole ? CanReplaceWhole(path, reason) : CanAppendTo(path, reason);
    if (!can) return "cannot: " + reason;
    said += " | " + path;
  }
  return "can" + said;
}

TEST(WriteCheck, ResolvesAndJudgesEachNameAsTheChecksOfOneFileDo) {
  const testing::TempDir scratch("quorlin-check-");
  const auto write = [&](const std::string& name) { std::ofstream(scratch / name, std::ios::binary) << "old"; };
  ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
  for (const char* directory : {"open", "closed", "Bulletins", "open/PLAIN.BUL", "unlisted"}) {
    ASSERT_EQ(mkdir((scratch / directory).c_str(), 0755), 0);
  }
  write("open/ansi.bul");  // found in any case
  write("open/Both.Bul");  // as written wins over the case-blind match
  write("open/both.bul");
  write("open/Quorlin.Log");
  write("open/locked.log");
  write("closed/ANSI.BUL");
  write("closed/Quorlin.Log");
  write("Bulletins/ANSI.BUL");
  write("a-file");
  ASSERT_EQ(symlink("../closed/ANSI.BUL", (scratch / "open/LINKED.BUL").c_str()), 0);
  ASSERT_EQ(symlink("open", (scratch / "via-link").c_str()), 0);
  for (const char* path : {"open", "closed", "open/ansi.bul", "open/Quorlin.Log", "open/locked.log", "closed/ANSI.BUL",
                           "closed/Quorlin.Log", "open/LINKED.BUL", "unlisted"}) {
    testing::GiveToOtherUser(scratch / path);
  }
  ASSERT_EQ(chmod((scratch / "open/locked.log").c_str(), 0444), 0);
  ASSERT_EQ(chmod((scratch / "closed").c_str(), 0555), 0);
  ASSERT_EQ(chmod((scratch / "unlisted").c_str(), 0333), 0);  // takes files, but cannot be listed
  const std::string at = scratch.path + "/";
  const std::vector<std::vector<PlannedWrite>> cases = {
      {Replaced("open\\ANSI.BUL"), Replaced("open\\NEW.BUL"), Appended("open\\QUORLIN.LOG")},
      {Replaced("open/Both.Bul"), Replaced("open/BOTH.BUL")},
      {Appended("open/NEW.LOG"), Appended("open/locked.log")},
      {Replaced("open/PLAIN.BUL")},
      {Appended("open/plain.bul")},
      {Replaced("open/LINKED.BUL")},
      {Appended("closed/Quorlin.Log"), Replaced("closed/ANSI.BUL")},
      {Appended("closed/NEW.LOG")},
      {Replaced("a-file/ANSI.BUL")},
      {Replaced("bulletins/ansi.bul")},
      {Replaced("unlisted/ANSI.BUL"), Appended("unlisted/Quorlin.Log")},
      {Replaced("via-link/../open/ansi.bul")},
      {Replaced("./open/ANSI.BUL"),
       Appended("../" + scratch.path.substr(scratch.path.rfind('/') + 1) + "/open/Quorlin.Log")},
      {Replaced(at + "open/ANSI.BUL"), Replaced(at + "OPEN/ANSI.BUL"), Replaced(at + "open//ANSI.BUL")},
      {Replaced("ANSI.BUL"), Replaced("")},
      {Replaced("C:\\BBS\\ANSI.BUL")},
  };
  ASSERT_EQ(chdir(scratch.path.c_str()), 0);
  for (const std::vector<PlannedWrite>& writes : cases) {
    std::string names;
    for (const PlannedWrite& planned : writes) names += std::string(planned.dosName) + " ";
    SCOPED_TRACE(names);
    EXPECT_EQ(testing::AsUserBoundByModes([&] { return Said(writes); }),
              testing::AsUserBoundByModes([&] { return SaidFileByFile(writes); }));
  }
  // The door's own case: three names in the door's directory, one of them found in
  // another case, all from one listing.
  EXPECT_EQ(testing::AsUserBoundByModes([] {
              EXPECT_EQ(chdir("open"), 0);
              return Said({Replaced("ANSI.BUL"), Replaced("PLAIN.TXT"), Appended("Quorlin.Log")});
            }),
            "can | ansi.bul | PLAIN.TXT | Quorlin.Log");
  ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
}  // namespace quorlin
