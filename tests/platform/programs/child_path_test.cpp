/*
 * Checks how a child program's search path is made: the senders' own directory is put behind the
 * directories the door already has, so a program of the sysop's with the same name is found first.
 * Two tests hand the functions a path or an environment and compare the text that comes back. The
 * last one sets PATH in this process and runs a shell command, to see the same rule from inside a
 * child.
 */
#include "platform/programs/child_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "doubles/scoped_variable.h"
#include "doubles/temp_dir.h"
#include "platform/programs/programs.h"

namespace quorlin {
namespace {

using testing::ReadFile;
using testing::ScopedVariable;
using testing::TempDir;

TEST(SenderDirectory, ComesAfterEveryDirectoryOfTheDoorsPath) {
  struct Case {
    const char* doorPath;
    std::string childPath;
  };
  const std::vector<Case> cases = {
      {"/home/sysop/bin:/usr/bin:/bin", "/home/sysop/bin:/usr/bin:/bin:/opt/q/lib/quorlin"},
      // Unset: the system's default path, which /bin/sh would have searched.
      {nullptr, "/bin:/usr/bin:/opt/q/lib/quorlin"},
      // Empty: the current directory, as an empty entry means.
      {"", ":/opt/q/lib/quorlin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathWithSenderDirectory(c.doorPath, "/opt/q/lib/quorlin"), c.childPath)
        << (c.doorPath ? c.doorPath : "(unset)");
  }
}

TEST(SenderDirectory, OnlyPathChangesInTheChildsEnvironment) {
  struct Case {
    std::vector<const char*> door;
    std::vector<std::string> child;
  };
  // The new PATH goes last, wherever the old one stood. In the third case /first becomes
  // /first:/s, /second is dropped, and PATHS stays because the whole name up to the equals sign
  // counts.
  const std::vector<Case> cases = {
      {{"HOME=/home/sysop", "PATH=/usr/bin", "FOSSIL_COM1=fd:3", nullptr},
       {"HOME=/home/sysop", "FOSSIL_COM1=fd:3", "PATH=/usr/bin:/s"}},
      {{"HOME=/home/sysop", nullptr}, {"HOME=/home/sysop", "PATH=/bin:/usr/bin:/s"}},
      // Twice in the environment: the first is the one getenv and the shell see.
      {{"PATH=/first", "PATHS=x", "PATH=/second", nullptr}, {"PATHS=x", "PATH=/first:/s"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EnvironmentWithSenderDirectory(c.door.data(), "/s"), c.child);
  }
}

TEST(SenderDirectory, TheDownloadCommandFindsTheSysopsDszFirst) {
  TempDir dir("quorlin_child_path_");
  ASSERT_EQ(mkdir((dir.path + "/bin").c_str(), 0755), 0);
  const std::string sysopsDsz = dir.path + "/bin/dsz";
  std::ofstream(sysopsDsz) << "#!/bin/sh\n";
  ASSERT_EQ(chmod(sysopsDsz.c_str(), 0755), 0);
  const std::string doorPath = dir.path + "/bin:/usr/bin:/bin";
  ScopedVariable path("PATH", doorPath.c_str());

  // The command writes two lines, the PATH it was given and the place where the shell finds dsz.
  const ProgramOutcome outcome = SystemPrograms().RunOnLine(
      "printf '%s\\n' \"$PATH\" >'" + dir.path + "/seen'; command -v dsz >>'" + dir.path + "/seen'", nullptr,
      false);

  EXPECT_TRUE(outcome.started) << outcome.reason;
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(ReadFile(dir.path + "/seen"),
            doorPath + ":" + std::string(InstalledSenderDirectory()) + "\n" + sysopsDsz + "\n");
}

}  // namespace
}  // namespace quorlin
