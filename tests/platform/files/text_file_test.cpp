// A DOS-named file read for the door: as written first, else found without regard to
// case; one that counts only when it holds something is looked at once and read only
// then; a FIFO or a directory named by mistake never holds the door up.
#include "platform/files/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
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
    std::ofstream(root + "/Drop/whole.def", std::ios::binary) << std::string(kMostSettingsFileBytes, 'x');
    std::ofstream(root + "/Drop/large.def", std::ios::binary) << std::string(kMostSettingsFileBytes + 1, 'x');
    ASSERT_EQ(symlink("/dev/zero", (root + "/Drop/zero.def").c_str()), 0);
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
      {root + "/Drop/zero.def", DosFileRead::kNothingToRead, "", ""},
      {root + "/Drop/whole.def", DosFileRead::kRead, std::string(kMostSettingsFileBytes, 'x'), ""},
      {root + "/Drop/large.def", DosFileRead::kTooLarge, "", ""},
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

// Only a regular file within the bound is read: anything else is refused unread,
// with what it is, and a FIFO never waits for a writer.
TEST_F(DosFileTest, WholeFileIsReadAsWrittenOrFoundAndOnlyARegularFileWithinTheBound) {
  struct Case {
    std::string name;
    bool read;
    std::string contentsOrReason;
  } cases[] = {
      {root + "/DROP/Dorinfo1.Def", true, "BOARD\r\nSAM\r\n"},
      {root + "/Drop/whole.def", true, std::string(kMostSettingsFileBytes, 'x')},
      {root + "/Drop/large.def", false, "larger than 64 KiB"},
      {root + "/Drop/zero.def", false, "a device, not a file"},
      {root + "/Drop/fifo.def", false, "a FIFO, not a file"},
      {root + "/Drop", false, "Is a directory"},
      {root + "/Drop/missing.def", false, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string contents = "left over", reason;
    EXPECT_EQ(ReadDosFile(c.name, contents, reason), c.read);
    EXPECT_EQ(c.read ? contents : reason, c.contentsOrReason);
    if (!c.read) {
      EXPECT_EQ(contents, "");
    }
  }
}

// A file whose size says nothing of its contents (proc's) is still read no further
// than the bound.
TEST(WholeFile, IsReadNoFurtherThanTheBoundWhateverItsSizeSays) {
  std::string contents, reason;
  EXPECT_TRUE(ReadWholeFile("/proc/self/status", 64 * 1024, contents, reason)) << reason;
  EXPECT_TRUE(contents.starts_with("Name:")) << contents;
  EXPECT_FALSE(ReadWholeFile("/proc/self/status", 16, contents, reason));
  EXPECT_EQ(reason, "larger than 16 bytes");
  EXPECT_EQ(contents, "");
}

// Read into the string itself: whole at every length around its first room and up to
// the bound, and a file of proc's, whose size says nothing, as it grows.
TEST_F(DosFileTest, FilesOfEveryLengthAreReadWhole) {
  for (const size_t length : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(1025), size_t(5000),
                              kMostSettingsFileBytes}) {
    SCOPED_TRACE(length);
    std::string bytes;
    for (size_t at = 0; at < length; ++at) bytes += static_cast<char>(at * 7 % 251);
    const std::string name = root + "/Drop/LONG" + std::to_string(length) + ".TXT";
    std::ofstream(name, std::ios::binary) << bytes;
    std::string whole = "left over", dos = "left over", held = "left over", reason, path;
    EXPECT_TRUE(ReadWholeFile(name, kMostSettingsFileBytes, whole, reason)) << reason;
    EXPECT_EQ(whole, bytes);
    EXPECT_TRUE(ReadDosFile(name, dos, reason)) << reason;
    EXPECT_EQ(dos, bytes);
    EXPECT_EQ(ReadDosFileHoldingSomething(name, held, path),
              length == 0 ? DosFileRead::kEmptyRegularFile : DosFileRead::kRead);
    EXPECT_EQ(held, bytes);
  }
  std::ifstream environment("/proc/self/environ", std::ios::binary);
  const std::string expected{std::istreambuf_iterator<char>(environment), std::istreambuf_iterator<char>()};
  std::string contents, reason;
  EXPECT_TRUE(ReadWholeFile("/proc/self/environ", 1024 * 1024, contents, reason)) << reason;
  EXPECT_EQ(contents, expected);
}

}  // namespace
}  // namespace quorlin
