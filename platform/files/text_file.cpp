#include "platform/files/text_file.h"

#include "platform/files/dos_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorlin {

std::vector<std::string> SplitTextLines(std::string_view contents) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = 0; at < contents.size(); ++at) {
    if (contents[at] != '\r' && contents[at] != '\n') continue;
    lines.emplace_back(contents.substr(start, at - start));
    if (contents[at] == '\r' && at + 1 < contents.size() && contents[at + 1] == '\n') ++at;
    start = at + 1;
  }
  if (start < contents.size()) lines.emplace_back(contents.substr(start));
  return lines;
}

std::string_view WithoutByteOrderMark(std::string_view contents) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (contents.starts_with(kByteOrderMark)) contents.remove_prefix(kByteOrderMark.size());
  return contents;
}

namespace {

// Reads what the open descriptor holds and closes it. regularSize is the size of a
// regular file as fstat gave it, -1 when unknown: a short read that has brought that
// much is the end, with no read more to say so.
bool ReadAndClose(int descriptor, std::string& contents, std::string& reason, off_t regularSize = -1) {
  contents.clear();
  char block[4096];  // control and drop files are small; a big block only grows the stack
  for (;;) {
    const ssize_t count = read(descriptor, block, sizeof block);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      reason = std::strerror(errno);
      close(descriptor);
      return false;
    }
    contents.append(block, size_t(count));
    if (regularSize >= 0 && size_t(count) < sizeof block && contents.size() >= size_t(regularSize)) break;
    if (contents.size() > (64u << 20)) break;  // a control or drop file is never this big
  }
  close(descriptor);
  return true;
}

// The DOS-named file opened for reading, as written or found without regard to case;
// -1 with errno when neither opens.
int OpenDosFile(std::string_view dosName, int flags, std::string& path) {
  path = DosPathAsWritten(dosName);
  // A name holding NUL cannot exist; the system calls would see a shorter name.
  if (path.find('\0') != std::string::npos) {
    errno = ENOENT;
    return -1;
  }
  int descriptor = open(path.c_str(), flags);
  if (descriptor < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    const std::string found = ResolveDosPath(dosName);
    if (found != path) {
      path = found;
      descriptor = open(path.c_str(), flags);
    }
  }
  return descriptor;
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& contents, std::string& reason) {
  contents.clear();
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    reason = std::strerror(errno);
    return false;
  }
  return ReadAndClose(descriptor, contents, reason);
}

bool ReadDosFile(std::string_view dosName, std::string& contents, std::string& reason) {
  contents.clear();
  std::string path;
  const int descriptor = OpenDosFile(dosName, kReadFlags, path);
  if (descriptor < 0) {
    reason = std::strerror(errno);
    return false;
  }
  return ReadAndClose(descriptor, contents, reason);
}

DosFileRead ReadDosFileHoldingSomething(std::string_view dosName, std::string& contents, std::string& path) {
  contents.clear();
  const int descriptor = dosName.empty() ? -1 : OpenDosFile(dosName, kReadFlags, path);
  if (descriptor < 0) return DosFileRead::kMissing;
  struct stat status {};
  const bool looked = fstat(descriptor, &status) == 0;
  if (!looked || S_ISDIR(status.st_mode) || status.st_size <= 0) {
    close(descriptor);
    if (looked && S_ISREG(status.st_mode) && status.st_size == 0) return DosFileRead::kEmptyRegularFile;
    return DosFileRead::kNothingToRead;
  }
  std::string reason;
  return ReadAndClose(descriptor, contents, reason, S_ISREG(status.st_mode) ? status.st_size : -1)
             ? DosFileRead::kRead
             : DosFileRead::kMissing;
}

}  // namespace quorlin
