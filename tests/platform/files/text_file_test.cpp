// A DOS-named file read for the door: as written first, else found without regard to
// case; one that counts only when it holds something is looked at once and read only
// then; a FIFO or a directory named by mistake never holds the door up.
#include "platform/files/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "doubles/temp_dir.h"

namespace quorlin {
namespace {

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((root + "/Drop").c_str(), 0755), 0);
    std::ofstream(root + "/Drop/DORINFO1.DEF", std::ios::binary) << "BOARD\r\nSAM\r\n";
    ASSERT_TRUE(std::ofstream(root + "/Drop/empty.def", std::ios::binary));
    ASSERT_EQ(mkfifo((root + "/Drop/fifo.def").c_str(), 0600), 0);
  }
  testing::TempDir tree{"quorlin_dos_file_"};
  const std::string root = tree.path;
};

TEST_F(DosFileTest, HoldingSomethingIsReadOnceFoundAsDosFindsIt) {
  struct Case {
    std::string name;
    DosFileRead read;
    std::string contents;
    std::string path;  // as found, for the caller to act on
  } cases[] = {
      {root + "\\Drop\\DORINFO1.DEF", DosFileRead::kRead, "BOARD\r\nSAM\r\n", root + "/Drop/DORINFO1.DEF"},
      {root + "/drop/dorinfo1.def", DosFileRead::kRead, "BOARD\r\nSAM\r\n", root + "/Drop/DORINFO1.DEF"},
      {root + "/Drop/missing.def", DosFileRead::kMissing, "", ""},
      {root + "/Drop/EMPTY.DEF", DosFileRead::kEmptyRegularFile, "", root + "/Drop/empty.def"},
      {root + "/Drop", DosFileRead::kNothingToRead, "", ""},
      {root + "/Drop/fifo.def", DosFileRead::kNothingToRead, "", ""},
      {"", DosFileRead::kMissing, "", ""},
      {root + std::string("/Drop/DORINFO1.DEF\0x", 20), DosFileRead::kMissing, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string contents = "left over", path;
    EXPECT_EQ(ReadDosFileHoldingSomething(c.name, contents, path), c.read);
    EXPECT_EQ(contents, c.contents);
    if (!c.path.empty()) {
      EXPECT_EQ(path, c.path);
    }
  }
  struct stat status {};
  EXPECT_EQ(stat((root + "/Drop/empty.def").c_str(), &status), 0) << "removing it is the door's business";
}

TEST_F(DosFileTest, WholeFileIsReadAsWrittenOrFoundAndAFifoDoesNotWait) {
  std::string contents, reason;
  EXPECT_TRUE(ReadDosFile(root + "/DROP/Dorinfo1.Def", contents, reason)) << reason;
  EXPECT_EQ(contents, "BOARD\r\nSAM\r\n");
  EXPECT_TRUE(ReadDosFile(root + "/Drop/fifo.def", contents, reason)) << "a FIFO with no writer is empty";
  EXPECT_EQ(contents, "");
  EXPECT_FALSE(ReadDosFile(root + "/Drop/missing.def", contents, reason));
  EXPECT_EQ(reason, "No such file or directory");
}

}  // namespace
}  // namespace quorlin
