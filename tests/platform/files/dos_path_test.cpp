/*
 * Checks ResolveDosPath, which gives a DOS name forward slashes and the letter case found on disk,
 * and AbsolutePath, which makes a path absolute and normal. The fixture builds a small tree and
 * makes it the current directory, so the relative names in the tables resolve against known
 * entries. Names with no match, in whole or in part, are expected back as written apart from their
 * separators.
 */
#include "platform/files/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doubles/temp_dir.h"

namespace quorlin {
namespace {

using namespace std::string_literals;

// A temporary tree, made the current directory for the length of a test.
class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a null buffer getcwd allocates the result itself, so it has to be freed here.
    char* previous = getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    oldCwd = previous;
    free(previous);
    // The directories and files below are made by relative name, so this step must come before
    // them.
    ASSERT_EQ(chdir(tree.path.c_str()), 0);
    for (const char* dir : {"Door", "Door/Sub", "Dir"}) ASSERT_EQ(mkdir(dir, 0755), 0);
    // Both.txt and both.txt have to be two files, so the tests need a file system that tells case
    // apart.
    for (const char* file : {"dorinfo1.def", "Door/quorlin.ctl", "Door/Sub/Data.TXT",
                             "Dir/dorinfo1.def", "Both.txt", "both.txt"}) {
      std::ofstream(file) << "x";
    }
  }
  // Runs before the fixture's members are destroyed, so the process has left the tree by the time
  // TempDir's destructor runs.
  void TearDown() override { ASSERT_EQ(chdir(oldCwd.c_str()), 0); }

  testing::TempDir tree{"quorlin_dos_path_"};
  // Initialised from tree, so it must stay declared after it.
  const std::string root = tree.path;
  std::string oldCwd;
};

struct Case {
  std::string dosName;
  std::string expected;
};

TEST_F(DosPathTest, RelativeNamesResolveFromTheCurrentDirectory) {
  // An exact match wins over one that differs in case, as both.txt and Both.txt show. In
  // DOOR\NEW\Data.txt the first part is found as Door, NEW is not, and the rest is kept as typed.
  const std::vector<Case> cases = {
      {"", ""},
      {"dorinfo1.def", "dorinfo1.def"},
      {"DORINFO1.DEF", "dorinfo1.def"},
      {"Door\\quorlin.ctl", "Door/quorlin.ctl"},
      {"DOOR\\QUORLIN.CTL", "Door/quorlin.ctl"},
      {"door/sub/data.txt", "Door/Sub/Data.TXT"},
      {"door//SUB\\\\data.txt", "Door/Sub/Data.TXT"},
      {"Dir\\"s + "DORINFO1.DEF", "Dir/dorinfo1.def"},
      {"DIR\\"s + "DORINFO1.DEF", "Dir/dorinfo1.def"},
      {"door\\", "Door/"},
      {"both.txt", "both.txt"},
      {"Both.txt", "Both.txt"},
      // Not there yet: the directory is found, the new name is kept as written.
      {"DOOR\\QUORLIN.LOG", "Door/QUORLIN.LOG"},
      {"DOOR\\NEW\\Data.txt", "Door/NEW/Data.txt"},
      {"NOPE\\QUORLIN.CTL", "NOPE/QUORLIN.CTL"},
      {"DORINFO1.DEF\\X", "dorinfo1.def/X"},
      // Drive letters are not looked up.
      {"C:\\DOOR\\QUORLIN.CTL", "C:/DOOR/QUORLIN.CTL"},
      {"c:door/sub", "c:door/sub"},
      // Any bytes: kept, never a crash.
      {"a\0b"s, "a\0b"s},
      {"\xff\x01\\\x80", "\xff\x01/\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveDosPath(c.dosName), c.expected) << "name: " << c.dosName;
  }
}

// The sysop is told the path as the C++ library would make it absolute and normal.
TEST_F(DosPathTest, AbsolutePathIsTheLibrarysAbsoluteNormalPath) {
  // The normal form comes from the text alone, so Missing/.. cancels out though no such directory
  // exists. Door/Sub/.. keeps a final slash, and going up past the root stays at the root.
  for (const char* path : {"Door/quorlin.ctl", "./Door/./Sub/", "Door//Sub///Data.TXT", "Door/Sub/..", "Door/Sub/.",
                           "../x", "../../../../../../..", ".", "..", "Door/", "/", "/a/b/../../..", "/a/./b/",
                           "/a/b/..", "/a/b/.", "/.", "/..", "/a//b", "Missing/../../Door/x.y"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(AbsolutePath(path), std::filesystem::absolute(path).lexically_normal().string());
  }
  EXPECT_EQ(AbsolutePath(""), "") << "an empty name stays empty";
  EXPECT_EQ(AbsolutePath("//"), "/") << "the root, where the library keeps both separators";
}

TEST_F(DosPathTest, AbsoluteNamesResolveFromTheRoot) {
  std::string upperRoot = root;
  // The cast matters for bytes above 127: toupper is undefined for negative values other than EOF.
  for (char& c : upperRoot) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string dosRoot = root;
  for (char& c : dosRoot) c = c == '/' ? '\\' : c;
  const std::vector<Case> cases = {
      {root + "/Door/quorlin.ctl", root + "/Door/quorlin.ctl"},
      {root + "\\DOOR\\SUB\\DATA.TXT", root + "/Door/Sub/Data.TXT"},
      {upperRoot + "\\DOOR\\QUORLIN.CTL", root + "/Door/quorlin.ctl"},
      {dosRoot + "\\Dir\\DORINFO1.DEF", root + "/Dir/dorinfo1.def"},
      {upperRoot + "/DOOR/QUORLIN.LOG", root + "/Door/QUORLIN.LOG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveDosPath(c.dosName), c.expected) << "name: " << c.dosName;
  }
}

TEST_F(DosPathTest, WrongCaseMatchesOneOfTheEntriesThatDifferOnlyInCase) {
  const std::string resolved = ResolveDosPath("BOTH.TXT");
  // No entry is spelled BOTH.TXT, so neither has a better claim; what may not come back is the
  // name as typed.
  EXPECT_TRUE(resolved == "Both.txt" || resolved == "both.txt") << resolved;
}

}  // namespace
}  // namespace quorlin
