// The working directory and a link's target read whole, whatever their length, and
// an empty text where there is none to read.
#include "platform/posix/system_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "doubles/temp_dir.h"

namespace quorlin {
namespace {

TEST(LinkTargetTest, TargetOfEveryLengthIsReadWhole) {
  testing::TempDir tree{"quorlin_link_target_"};
  // Around the first room the read takes and each time it doubles, up to the longest a link holds.
  for (const size_t length : {size_t(1), size_t(255), size_t(256), size_t(257), size_t(512), size_t(2049),
                              size_t(PATH_MAX - 1)}) {
    SCOPED_TRACE(length);
    std::string target;
    while (target.size() < length) target += "dir/" + std::to_string(target.size());
    target.resize(length);
    const std::string link = tree.path + "/link" + std::to_string(length);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(LinkTarget(link), target);
  }
}

TEST(LinkTargetTest, NoLinkHasNoTarget) {
  testing::TempDir tree{"quorlin_link_target_"};
  ASSERT_TRUE(std::ofstream(tree.path + "/plain"));
  EXPECT_EQ(LinkTarget(tree.path + "/plain"), "");
  EXPECT_EQ(LinkTarget(tree.path + "/missing"), "");
  EXPECT_EQ(LinkTarget(tree.path), "");
}

TEST(WorkingDirectoryTest, IsTheProcessDirectoryOfAnyLengthAndEmptyOnceItIsRemoved) {
  EXPECT_EQ(WorkingDirectory(), std::filesystem::current_path().string());
  const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(back, 0);
  {
    testing::TempDir tree{"quorlin_working_directory_"};
    // Deeper than the first room the read takes, then deeper than twice that.
    std::string deep = tree.path;
    for (const size_t length : {size_t(300), size_t(700)}) {
      while (deep.size() < length) {
        deep += "/a-directory-name";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
      }
      SCOPED_TRACE(deep.size());
      ASSERT_EQ(chdir(deep.c_str()), 0);
      EXPECT_EQ(WorkingDirectory(), deep);
    }
    const std::string gone = tree.path + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    EXPECT_EQ(WorkingDirectory(), gone);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    EXPECT_EQ(WorkingDirectory(), "");
  }
  EXPECT_EQ(fchdir(back), 0);
  close(back);
}

}  // namespace
}  // namespace quorlin
