// Figure 10: appending one record under the lock to a 100 MiB log, against the same
// append to a 1 KiB log as its floor; the cost must not grow with the log.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "harness.h"
#include "platform/files/file_store.h"

namespace quorlin::bench {
namespace {

constexpr int kAppends = 200;
constexpr off_t kSmallBytes = 1024;
constexpr off_t kLargeBytes = off_t(100) * 1024 * 1024;
const std::string kHeader = "Quorlin log\r\n";
const std::string kRecord =
    "\r\n\r\nCarol Jones of Springfield, IL left this message on 12-22-2026 at 12:00\r\n"
    "Hello from the bench, a short line that stands for a whole logoff message.\r\n";

bool MakeLog(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Real blocks when the file system can give them at once, a sparse file otherwise.
  const bool ok = (size <= kSmallBytes ? write(fd, std::string(size_t(size), 'x').data(), size_t(size)) == size
                                       : posix_fallocate(fd, 0, size) == 0 || ftruncate(fd, size) == 0);
  return close(fd) == 0 && ok;
}

double AppendUs(const std::string& path) {
  bool created = false;
  std::string reason;
  const int64_t start = NowNs();
  if (!AppendWithHeader(path, kHeader, kRecord, created, reason)) return NAN;
  return double(NowNs() - start) / 1000.0;
}

}  // namespace

void RunRecordAppendBench(Report& report) {
  Figure& append = report.Add(Figure("10", "record append to a 100 MiB log, median of " + std::to_string(kAppends),
                                     "µs", 1, Goal::RatioAtMost(1.25, "≤ 1.25x the floor")));
  append.Note("in-process, the code as built now; the floor is the same append to a 1 KiB log");
  char name[] = "/tmp/quorlin-bench-log-XXXXXX";
  if (!mkdtemp(name)) {
    append.Note("failed: no temporary directory");
    return;
  }
  const std::string directory = name, small = directory + "/small.log", large = directory + "/large.log";
  for (int round = 0; round < Rounds(); ++round) {
    if (!MakeLog(small, kSmallBytes) || !MakeLog(large, kLargeBytes)) {
      append.Note("failed: cannot make the logs");
      break;
    }
    std::vector<double> smallUs, largeUs;
    for (int i = 0; i < kAppends; ++i) {  // taken in turn, so that both see the same noise
      smallUs.push_back(AppendUs(small));
      largeUs.push_back(AppendUs(large));
    }
    append.Add("floor", Median(smallUs));
    append.Add("now", Median(largeUs));
  }
  unlink(small.c_str());
  unlink(large.c_str());
  rmdir(directory.c_str());
}

}  // namespace quorlin::bench
