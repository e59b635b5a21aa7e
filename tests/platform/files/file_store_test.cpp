// Files shared by several nodes: bulletins replaced whole, log records appended whole
// under an open-file-description lock.
#include "platform/files/file_store.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "doubles/lock_holder.h"
#include "doubles/other_user.h"
#include "doubles/signal_wake_clock.h"
#include "doubles/temp_dir.h"
#include "platform/time/clock.h"

namespace quorlin {
namespace {

// A scratch directory, with the reads and writes the tests make in it.
class Scratch : public testing::TempDir {
 public:
  Scratch() : TempDir("quorlin-store-") {}
  void Write(const std::string& name, const std::string& contents) const {
    std::ofstream(*this / name, std::ios::binary) << contents;
  }
  std::optional<std::string> Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::set<std::string> Entries(const std::string& subdirectory = "") const {
    std::set<std::string> names;
    if (DIR* directory = opendir((*this / subdirectory).c_str())) {
      while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
      }
      closedir(directory);
    }
    return names;
  }
};

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool IsLink(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Runs body in a child process whose files may not grow past limit bytes; its result.
bool InChildWithFileSizeLimit(rlim_t limit, const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit small{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(2);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ReplaceFilesWhole, WritesNewFilesAndReplacesOldOnesKeepingTheirPermissions) {
  Scratch scratch;
  scratch.Write("old.bul", "old contents, longer than the new ones\r\n");
  ASSERT_EQ(chmod((scratch / "old.bul").c_str(), 0640), 0);
  const FileContents files[] = {{scratch / "old.bul", "new\r\n"}, {scratch / "new.bul", "fresh\r\n"}};
  std::string reason;
  ASSERT_TRUE(ReplaceFilesWhole(files, reason)) << reason;
  EXPECT_EQ(scratch.Read("old.bul"), "new\r\n");
  EXPECT_EQ(scratch.Read("new.bul"), "fresh\r\n");
  EXPECT_EQ(ModeOf(scratch / "old.bul"), 0640u);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf(scratch / "new.bul"), 0666u & ~mask);
  EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"old.bul", "new.bul"}));
}

TEST(ReplaceFilesWhole, WritesEveryByteUnchanged) {
  Scratch scratch;
  std::string everyByte;
  for (int repeat = 0; repeat < 300; ++repeat) {
    for (int byte = 0; byte < 256; ++byte) everyByte += char(byte);
  }
  std::string reason;
  ASSERT_TRUE(ReplaceFileWhole(scratch / "bytes", everyByte, reason)) << reason;
  EXPECT_EQ(scratch.Read("bytes"), everyByte);
  ASSERT_TRUE(ReplaceFileWhole(scratch / "bytes", "", reason)) << reason;
  EXPECT_EQ(scratch.Read("bytes"), "");
}

TEST(ReplaceFilesWhole, ASymbolicLinkStaysALinkAndItsTargetIsReplacedBesideIt) {
  struct Case {
    const char* name;
    std::function<void(const Scratch&)> make;  // makes "link"
    std::string target;  // relative to the scratch directory
  } cases[] = {
      {"a relative link", [](const Scratch& s) { symlink("screens/real.ans", (s / "link").c_str()); },
       "screens/real.ans"},
      {"an absolute link", [](const Scratch& s) { symlink((s / "screens/real.ans").c_str(), (s / "link").c_str()); },
       "screens/real.ans"},
      {"a link to a link",
       [](const Scratch& s) {
         symlink("real.ans", (s / "screens/middle").c_str());
         symlink("screens/middle", (s / "link").c_str());
       },
       "screens/real.ans"},
      {"a dangling link into an existing directory",
       [](const Scratch& s) { symlink("screens/not-yet.ans", (s / "link").c_str()); }, "screens/not-yet.ans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    ASSERT_EQ(mkdir((scratch / "screens").c_str(), 0755), 0);
    scratch.Write("screens/real.ans", "old");
    c.make(scratch);
    const std::set<std::string> before = scratch.Entries("screens");
    std::string reason;
    ASSERT_TRUE(ReplaceFileWhole(scratch / "link", "through the link\r\n", reason)) << reason;
    EXPECT_TRUE(IsLink(scratch / "link"));
    EXPECT_EQ(scratch.Read(c.target), "through the link\r\n");
    std::set<std::string> after = before;
    after.insert(c.target.substr(c.target.find('/') + 1));
    EXPECT_EQ(scratch.Entries("screens"), after);
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"link", "screens"}));
  }
}

TEST(ReplaceFilesWhole, WhenOneFileCannotBeWrittenNoTargetIsTouchedAndNoTemporaryFileIsLeft) {
  struct Case {
    const char* name;
    std::string first, second;
  } cases[] = {
      {"the second in a directory that does not exist", "a.bul", "missing/b.bul"},
      {"the second is a directory", "a.bul", "directory"},
      {"the second has no name", "a.bul", ""},
      {"the second is a link into a directory that does not exist", "a.bul", "dangling"},
      {"the first in a directory that does not exist", "missing/a.bul", "b.bul"},
      {"the first is a directory", "directory", "b.bul"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    ASSERT_EQ(mkdir((scratch / "directory").c_str(), 0755), 0);
    ASSERT_EQ(symlink("missing/x", (scratch / "dangling").c_str()), 0);
    scratch.Write("a.bul", "old a");
    const std::set<std::string> before = scratch.Entries();
    const FileContents files[] = {{c.first.empty() ? "" : scratch / c.first, "new first"},
                                  {c.second.empty() ? "" : scratch / c.second, "new second"}};
    std::string reason;
    EXPECT_FALSE(ReplaceFilesWhole(files, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(scratch.Read("a.bul"), "old a");
    EXPECT_EQ(scratch.Entries(), before);
    EXPECT_TRUE(scratch.Entries("directory").empty());
  }
}

TEST(ReplaceFilesWhole, AFullDiskLeavesBothOldFilesWholeAndNoTemporaryFile) {
  // Limits at which nothing fits, the first file fits but the second does not, and
  // the second's first block fits but not the rest.
  for (const rlim_t limit : {rlim_t(0), rlim_t(200), rlim_t(4096)}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    Scratch scratch;
    scratch.Write("a.bul", "old a");
    scratch.Write("b.bul", "old b");
    const std::string small(150, 'a'), large(20000, 'b');
    EXPECT_TRUE(InChildWithFileSizeLimit(limit, [&] {
      const FileContents files[] = {{scratch / "a.bul", small}, {scratch / "b.bul", large}};
      std::string reason;
      return !ReplaceFilesWhole(files, reason) && !reason.empty();
    }));
    EXPECT_EQ(scratch.Read("a.bul"), "old a");
    EXPECT_EQ(scratch.Read("b.bul"), "old b");
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"a.bul", "b.bul"}));
  }
}

// A save of a.bul killed by SIGKILL in the middle of its write: the write that
// crosses the file size limit raises SIGXFSZ, whose handler sends SIGKILL, so nothing
// of the save runs after. Its process id.
pid_t SaveKilledMidway(const Scratch& scratch) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, [](int) { kill(getpid(), SIGKILL); });
    const rlimit small{100, 100};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(2);
    std::string reason;
    ReplaceFileWhole(scratch / "a.bul", std::string(5000, 'x'), reason);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  return child;
}

// The machine part of the name of what the killed save of a.bul left: the one entry
// ".a.bul.<pid>@<host>.XXXXXX.tmp" beside a.bul.
std::string HostInLeftover(const Scratch& scratch, pid_t dead) {
  std::set<std::string> left = scratch.Entries();
  left.erase("a.bul");
  left.erase("b.bul");
  EXPECT_EQ(left.size(), 1u);
  if (left.size() != 1) return "";
  const std::string leftover = *left.begin();
  const std::string start = ".a.bul." + std::to_string(dead) + "@";
  EXPECT_EQ(leftover.rfind(start, 0), 0u) << leftover;
  EXPECT_GT(leftover.size(), start.size() + 11) << leftover;
  if (leftover.rfind(start, 0) != 0 || leftover.size() <= start.size() + 11) return "";
  return leftover.substr(start.size(), leftover.size() - start.size() - 11);
}

std::string TemporaryName(const std::string& target, pid_t pid, const std::string& machine) {
  return "." + target + "." + std::to_string(pid) + "@" + machine + ".Ab12Cd.tmp";
}

TEST(ReplaceFilesWhole, TheNextSaveRemovesWhatAKilledSaveLeftAndKeepsALiveWritersFiles) {
  Scratch scratch;
  scratch.Write("a.bul", "old a");
  const pid_t dead = SaveKilledMidway(scratch);
  const std::string host = HostInLeftover(scratch, dead);
  ASSERT_FALSE(host.empty());
  const auto name = TemporaryName;
  const pid_t live = fork();
  if (live == 0) {
    pause();
    _exit(0);
  }
  // What must stay: a live writer's file; what earlier versions left (no writer to
  // tell); another machine's; another target's (its own next save sees to it); a
  // name that is not hidden; a directory and a link of a dead writer's name.
  const std::set<std::string> kept = {name("a.bul", live, host),  ".a.bul.Ab12Cd",
                                      name("a.bul", dead, "elsewhere"), name("b.bul", dead, host),
                                      name("a.bul", dead, host).substr(1)};
  for (const std::string& entry : kept) scratch.Write(entry, "kept");
  ASSERT_EQ(mkdir((scratch / name("a.bul", dead, host + "x")).c_str(), 0755), 0);
  scratch.Write("precious", "precious");
  ASSERT_EQ(symlink("precious", (scratch / name("a.bul", dead, host)).c_str()), 0);
  std::set<std::string> expected = kept;
  expected.insert({"a.bul", "precious", name("a.bul", dead, host + "x"), name("a.bul", dead, host)});

  std::string reason;
  ASSERT_TRUE(ReplaceFileWhole(scratch / "a.bul", "new a", reason)) << reason;
  EXPECT_EQ(scratch.Read("a.bul"), "new a");
  EXPECT_EQ(scratch.Entries(), expected);
  EXPECT_EQ(scratch.Read("precious"), "precious");

  // Once the writer is gone, what it left goes with the next save.
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
  ASSERT_TRUE(ReplaceFileWhole(scratch / "a.bul", "newer a", reason)) << reason;
  expected.erase(name("a.bul", live, host));
  EXPECT_EQ(scratch.Entries(), expected);
}

// Two targets in one directory: the one look at it finds what dead writers left of both.
TEST(ReplaceFilesWhole, ASaveOfSeveralFilesRemovesWhatKilledSavesLeftOfEach) {
  Scratch scratch;
  scratch.Write("a.bul", "old a");
  scratch.Write("b.bul", "old b");
  const pid_t dead = SaveKilledMidway(scratch);
  const std::string host = HostInLeftover(scratch, dead);
  ASSERT_FALSE(host.empty());
  scratch.Write(TemporaryName("b.bul", dead, host), "left");
  const FileContents files[] = {{scratch / "a.bul", "new a"}, {scratch / "b.bul", "new b"}};
  std::string reason;
  ASSERT_TRUE(ReplaceFilesWhole(files, reason)) << reason;
  EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"a.bul", "b.bul"}));
  EXPECT_EQ(scratch.Read("a.bul"), "new a");
  EXPECT_EQ(scratch.Read("b.bul"), "new b");
}

const std::string kHeader = "HEADER\r\n";

TEST(AppendWithHeader, WritesTheHeaderOnlyIntoAMissingOrEmptyFileAndTheRecordAfterTheLastByte) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string record;
    std::string after;
    bool created;
  } cases[] = {
      {"a missing file", std::nullopt, "record\r\n", kHeader + "record\r\n", true},
      {"an empty file", "", "record\r\n", kHeader + "record\r\n", true},
      {"a file of records", kHeader + "one\r\n", "two\r\n", kHeader + "one\r\ntwo\r\n", false},
      {"a file without a final line end", "no line end", "record\r\n", "no line endrecord\r\n", false},
      {"no record, a missing file", std::nullopt, "", kHeader, true},
      {"no record, an existing file", "kept", "", "kept", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    if (c.before) scratch.Write("Quorlin.Log", *c.before);
    bool created = !c.created;
    std::string reason;
    ASSERT_TRUE(AppendWithHeader(scratch / "Quorlin.Log", kHeader, c.record, created, reason)) << reason;
    EXPECT_EQ(scratch.Read("Quorlin.Log"), c.after);
    EXPECT_EQ(created, c.created);
  }
}

TEST(AppendWithHeader, FailsWithAReasonWhenTheLogCannotBeOpened) {
  struct Case {
    const char* name;
    std::function<void(const Scratch&)> make;
  } cases[] = {
      {"the log is a directory", [](const Scratch& s) { mkdir((s / "Quorlin.Log").c_str(), 0755); }},
      {"the log is a link into a directory that does not exist",
       [](const Scratch& s) { symlink("missing/Quorlin.Log", (s / "Quorlin.Log").c_str()); }},
      // A FIFO would take the record and lose it: the message reported saved, nowhere.
      {"the log is a FIFO", [](const Scratch& s) { mkfifo((s / "Quorlin.Log").c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    c.make(scratch);
    bool created = true;
    std::string reason;
    EXPECT_FALSE(AppendWithHeader(scratch / "Quorlin.Log", kHeader, "record\r\n", created, reason));
    EXPECT_FALSE(created);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(scratch.Entries(), std::set<std::string>{"Quorlin.Log"});
  }
}

TEST(AppendWithHeader, ARecordThatDoesNotFitIsTakenBackWhole) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    rlim_t limit;
  } cases[] = {
      {"an existing log", std::string(100, 'o'), 150},
      {"a missing log: the header does not stay alone", std::nullopt, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    if (c.before) scratch.Write("Quorlin.Log", *c.before);
    EXPECT_TRUE(InChildWithFileSizeLimit(c.limit, [&] {
      bool created = true;
      std::string reason;
      return !AppendWithHeader(scratch / "Quorlin.Log", kHeader, std::string(100, 'r'), created, reason) &&
             !created && !reason.empty();
    }));
    EXPECT_EQ(scratch.Read("Quorlin.Log"), c.before.value_or(""));
  }
}

// Another node holds the log, still empty, while it writes the header and its record.
class OtherNodesLock {
 public:
  explicit OtherNodesLock(const std::string& path) : descriptor_(open(path.c_str(), O_RDWR | O_APPEND)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    locked_ = descriptor_ >= 0 && fcntl(descriptor_, F_OFD_SETLK, &lock) == 0;
  }
  ~OtherNodesLock() { Release(); }
  bool Locked() const { return locked_; }
  void Write(const std::string& bytes) { ASSERT_EQ(write(descriptor_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void Release() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
  bool locked_ = false;
};

// The door's clock as a test moves it: a wait passes its time at once.
class SteppedClock : public Clock {
 public:
  LocalDateTime Now() override { return {}; }
  int64_t MonotonicMs() override { return nowMs; }
  uint32_t WaitForInput(std::span<const int>, int, int, int64_t timeoutMs) override {
    nowMs += timeoutMs;
    if (atMs && nowMs >= atMs) {
      atMs = 0;
      at();
    }
    return 0;
  }
  int64_t nowMs = 0;
  int64_t atMs = 0;  // when `at` happens
  std::function<void()> at;
};

TEST(AppendWithHeader, WaitsForAnotherNodesLockAndTestsTheLengthUnderIt) {
  Scratch scratch;
  const std::string path = scratch / "Quorlin.Log";
  scratch.Write("Quorlin.Log", "");
  OtherNodesLock other(path);
  ASSERT_TRUE(other.Locked());
  // The other node writes and lets go while the append waits.
  SteppedClock clock;
  clock.atMs = 300;
  clock.at = [&] {
    other.Write(kHeader + "theirs\r\n");
    other.Release();
  };
  LockWait wait;
  wait.clock = &clock;
  std::vector<std::string> told;
  wait.held = [&](const std::string& holder) { told.push_back(holder); };
  bool created = true;
  std::string reason;
  ASSERT_TRUE(AppendWithHeader(path, kHeader, "mine\r\n", created, reason, wait)) << reason;
  EXPECT_FALSE(created);
  EXPECT_EQ(scratch.Read("Quorlin.Log"), kHeader + "theirs\r\nmine\r\n");
  // The lock is the other description's, held in this very process.
  EXPECT_EQ(told, std::vector<std::string>{"process " + std::to_string(getpid()) + " (platform_tests)"});
  EXPECT_GE(clock.nowMs, 300);
}

// A lock nobody lets go: the wait ends at its bound, or at once when the call ends,
// and the reason names the holder as the system does (a classic lock its process).
TEST(AppendWithHeader, ALockHeldForGoodEndsTheWaitWithItsHolder) {
  Scratch scratch;
  const std::string path = scratch / "Quorlin.Log";
  scratch.Write("Quorlin.Log", "earlier\r\n");
  const testing::LockHolder holder(path);
  ASSERT_TRUE(holder.Locked());
  const std::string named = "process " + std::to_string(holder.Pid()) + " (platform_tests)";
  struct Case {
    const char* name;
    int64_t endsAtMs;  // when the call ends; 0: never
    std::string reason;
    int64_t waitedMs;
  } cases[] = {
      {"held past the bound", 0, "cannot lock " + path + ": held by " + named + " for 5 seconds", 5000},
      {"the call ends meanwhile", 1000, "cannot lock " + path + ": held by " + named + " when the call ended", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteppedClock clock;
    bool ending = false;
    clock.atMs = c.endsAtMs;
    clock.at = [&] { ending = true; };
    LockWait wait;
    wait.clock = &clock;
    wait.ending = [&] { return ending; };
    int told = 0;
    wait.held = [&](const std::string& told_of) { told += told_of == named ? 1 : 100; };
    bool created = true;
    std::string reason;
    EXPECT_FALSE(AppendWithHeader(path, kHeader, "mine\r\n", created, reason, wait));
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(told, 1);
    EXPECT_GE(clock.nowMs, c.waitedMs);
    EXPECT_LT(clock.nowMs, c.waitedMs + 200);
    EXPECT_EQ(scratch.Read("Quorlin.Log"), "earlier\r\n");
  }
}

// A window change in the lock wait wakes it once; after that the wait sleeps again
// (the signal wake is quiet at every later sleep) until the bound, or until a signal
// that ends the call ends it at once. The change is left for the console: it wakes
// the next wait and is reported when taken. Each case runs in a child of its own, as
// the signals' flags stay set for good.
TEST(AppendWithHeader, AWindowChangeWakesTheLockWaitOnceAndIsLeftForTheConsole) {
  Scratch scratch;
  const std::string path = scratch / "Quorlin.Log";
  scratch.Write("Quorlin.Log", "earlier\r\n");
  const testing::LockHolder holder(path);
  ASSERT_TRUE(holder.Locked());
  struct Case {
    const char* name;
    int64_t terminateAtMs;  // 0: no signal ends the call
    std::string reasonEnd;
    int64_t endsAtMs;
  } cases[] = {
      {"a window change alone", 0, " for 5 seconds", 5000},
      {"a window change, then a terminate signal", 3000, " when the call ended", 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int seen = testing::InChildWithSignalHandlers([&] {
      testing::SignalWakeClock clock;
      clock.At(1000, [] { raise(SIGWINCH); });
      if (c.terminateAtMs != 0) clock.At(c.terminateAtMs, [] { raise(SIGTERM); });
      LockWait wait;
      wait.clock = &clock;
      wait.ending = [] { return SignalPending(); };
      bool created = true;
      std::string reason;
      const bool appended = AppendWithHeader(path, kHeader, "mine\r\n", created, reason, wait);
      const bool endedThen = clock.nowMs >= c.endsAtMs && clock.nowMs < c.endsAtMs + 200;
      const bool leftForConsole = testing::SignalWakeReadable() && TakeWindowChange();
      // Taken, the change wakes no more; a terminate signal still wakes every wait.
      const bool wakeAfterwards = testing::SignalWakeReadable() == (c.terminateAtMs != 0);
      return (!appended ? 1 : 0) | (reason.ends_with(c.reasonEnd) ? 2 : 0) | (endedThen ? 4 : 0) |
             (clock.wokenAtOnce == 0 ? 8 : 0) | (leftForConsole ? 16 : 0) | (wakeAfterwards ? 32 : 0);
    });
    EXPECT_EQ(seen, 1 | 2 | 4 | 8 | 16 | 32);
  }
  EXPECT_EQ(scratch.Read("Quorlin.Log"), "earlier\r\n");
}

TEST(AppendWithHeader, NodesAppendingAtOnceLeaveOneHeaderAndEveryRecordWhole) {
  constexpr int kNodes = 8, kRecordsEach = 40;
  Scratch scratch;
  const std::string path = scratch / "Quorlin.Log";
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> nodes;
  for (int node = 0; node < kNodes; ++node) {
    const pid_t child = fork();
    if (child == 0) {
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) != 0) _exit(3);  // all start when the pipe closes
      for (int record = 0; record < kRecordsEach; ++record) {
        // Records of different lengths, larger than one small write.
        const std::string line = "node " + std::to_string(node) + " record " + std::to_string(record) + " ";
        const std::string text = line + std::string(size_t(100 + 300 * node), char('a' + node)) + "\r\n";
        bool created = false;
        std::string reason;
        if (!AppendWithHeader(path, kHeader, text, created, reason)) _exit(1);
      }
      _exit(0);
    }
    nodes.push_back(child);
  }
  close(start[0]);
  close(start[1]);
  for (const pid_t child : nodes) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string log = scratch.Read("Quorlin.Log").value_or("");
  ASSERT_TRUE(log.starts_with(kHeader));
  std::map<std::string, int> seen;
  std::istringstream lines(log.substr(kHeader.size()));
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(line.ends_with("\r")) << line;
    int node = -1, record = -1;
    ASSERT_EQ(sscanf(line.c_str(), "node %d record %d ", &node, &record), 2) << line;
    const std::string line0 = "node " + std::to_string(node) + " record " + std::to_string(record) + " ";
    EXPECT_EQ(line, line0 + std::string(size_t(100 + 300 * node), char('a' + node)) + "\r");
    ++seen[line0];
  }
  EXPECT_EQ(seen.size(), size_t(kNodes * kRecordsEach));
  for (const auto& [record, count] : seen) EXPECT_EQ(count, 1) << record;
}


// Found before anything is written: what the door could not replace or append to,
// by its absolute path and the system's reason, for a user the modes bind.
TEST(FileStore, FilesThatCannotBeWrittenAreFoundBeforehandWithTheirAbsolutePath) {
  Scratch scratch;
  ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
  for (const char* directory : {"open", "closed"}) {
    ASSERT_EQ(mkdir((scratch / directory).c_str(), 0755), 0);
  }
  scratch.Write("open/ANSI.BUL", "old");
  scratch.Write("open/Quorlin.Log", "records");
  scratch.Write("open/locked.log", "records");
  scratch.Write("closed/ANSI.BUL", "old");
  scratch.Write("closed/Quorlin.Log", "records");
  scratch.Write("a-file", "");
  ASSERT_EQ(mkdir((scratch / "open/PLAIN.BUL").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../closed/ANSI.BUL", (scratch / "open/LINKED.BUL").c_str()), 0);
  for (const char* path : {"open", "closed", "open/ANSI.BUL", "open/Quorlin.Log", "open/locked.log", "closed/ANSI.BUL",
                           "closed/Quorlin.Log", "open/LINKED.BUL"}) {
    testing::GiveToOtherUser(scratch / path);
  }
  ASSERT_EQ(chmod((scratch / "open/locked.log").c_str(), 0444), 0);
  ASSERT_EQ(chmod((scratch / "closed").c_str(), 0555), 0);
  const std::string at = scratch.path + "/";
  struct Case {
    const char* path;
    bool appended;  // CanAppendTo, else CanReplaceWhole
    std::string reason;  // "" when it can be written
  } cases[] = {
      {"open/ANSI.BUL", false, ""},
      {"open/Quorlin.Log", true, ""},
      {"open/NEW.LOG", true, ""},
      // A file in a closed directory still takes appends, but is not replaced.
      {"closed/Quorlin.Log", true, ""},
      {"closed/ANSI.BUL", false,
       "cannot replace " + at + "closed/ANSI.BUL: cannot write in its directory " + at + "closed: Permission denied"},
      {"closed/NEW.LOG", true,
       "cannot create " + at + "closed/NEW.LOG: cannot write in its directory " + at + "closed: Permission denied"},
      {"open/locked.log", true, "cannot open " + at + "open/locked.log: Permission denied"},
      {"open/PLAIN.BUL", false, "cannot replace " + at + "open/PLAIN.BUL: Is a directory"},
      {"open/PLAIN.BUL", true, "cannot open " + at + "open/PLAIN.BUL: Is a directory"},
      // A link's target is replaced, beside it.
      {"open/LINKED.BUL", false,
       "cannot replace " + at + "closed/ANSI.BUL: cannot write in its directory " + at + "closed: Permission denied"},
      {"a-file/ANSI.BUL", false,
       "cannot replace " + at + "a-file/ANSI.BUL: cannot write in its directory " + at + "a-file: Not a directory"},
  };
  ASSERT_EQ(chdir(scratch.path.c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.appended ? ", appended" : ", replaced"));
    const std::string said = testing::AsUserBoundByModes([&] {
      std::string reason;
      const bool can = c.appended ? CanAppendTo(c.path, reason) : CanReplaceWhole(c.path, reason);
      return can ? std::string("can") : "cannot: " + reason;
    });
    EXPECT_EQ(said, c.reason.empty() ? "can" : "cannot: " + c.reason);
  }
  ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
}  // namespace quorlin
