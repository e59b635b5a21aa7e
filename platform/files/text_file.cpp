#include "platform/files/text_file.h"

#include "platform/files/dos_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

enum class Outcome { kRead, kFailed, kTooLarge };

// Reads what the open descriptor holds, at most limit bytes, into the string itself,
// and closes it: a block on the stack would push every call below it a page deeper,
// and a waiting node keeps that page. One byte more than the limit is asked for, so
// that a file of exactly the limit is taken. regularSize is the size of a regular file
// as fstat gave it, -1 when unknown: the string starts with room for that and a byte
// more, so one read that brings that much is the end, with no read more to say so.
Outcome ReadAndClose(int descriptor, size_t limit, std::string& contents, std::string& reason,
                     off_t regularSize = -1) {
  constexpr size_t kFirstRead = 1024;
  const size_t most = limit + 1;
  size_t used = 0;
  contents.resize(std::min(regularSize >= 0 ? size_t(regularSize) + 1 : kFirstRead, most));
  Outcome outcome = Outcome::kRead;
  for (;;) {
    if (used == contents.size()) contents.resize(std::min(2 * used, most));
    const ssize_t count = read(descriptor, contents.data() + used, contents.size() - used);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      reason = std::strerror(errno);
      outcome = Outcome::kFailed;
      break;
    }
    used += size_t(count);
    if (used > limit) {
      reason = LargerThanReason(limit);
      outcome = Outcome::kTooLarge;
      break;
    }
    if (regularSize >= 0 && used < contents.size() && used >= size_t(regularSize)) break;
  }
  contents.resize(used);
  close(descriptor);
  if (outcome != Outcome::kRead) contents.clear();
  return outcome;
}

const char* FileKindName(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

std::string KindReason(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
  const char* kind = FileKindName(status.st_mode);
  return kind == nullptr ? "" : std::string(kind) + ", not a file";
}

// Reads the open file whole when it is a regular file of at most limit bytes (by its
// size first, so that a large one is never read at all); closes it.
Outcome ReadRegularAndClose(int descriptor, size_t limit, std::string& contents, std::string& reason) {
  contents.clear();
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    reason = std::strerror(errno);
    close(descriptor);
    return Outcome::kFailed;
  }
  reason = KindReason(status);
  if (!reason.empty()) {
    close(descriptor);
    return Outcome::kFailed;
  }
  if (uint64_t(status.st_size) > limit) {
    reason = LargerThanReason(limit);
    close(descriptor);
    return Outcome::kTooLarge;
  }
  // A size of 0 says nothing of a file of proc's: it is read to its end.
  return ReadAndClose(descriptor, limit, contents, reason, status.st_size > 0 ? status.st_size : -1);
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

std::string LargerThanReason(size_t limit) {
  if (limit % (1024 * 1024) == 0) return "larger than " + std::to_string(limit / (1024 * 1024)) + " MiB";
  if (limit % 1024 == 0) return "larger than " + std::to_string(limit / 1024) + " KiB";
  return "larger than " + std::to_string(limit) + " bytes";
}

std::string NotAFileReason(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "";
  return KindReason(status);
}

std::string OpenFailureReason(int error, const std::string& path) {
  if (error == ENXIO) {
    const std::string kind = NotAFileReason(path);
    if (!kind.empty()) return kind;
  }
  return std::strerror(error);
}

bool ReadWholeFile(const std::string& path, size_t limit, std::string& contents, std::string& reason) {
  contents.clear();
  const int descriptor = open(path.c_str(), kReadFlags);
  if (descriptor < 0) {
    reason = OpenFailureReason(errno, path);
    return false;
  }
  return ReadRegularAndClose(descriptor, limit, contents, reason) == Outcome::kRead;
}

bool ReadDosFile(std::string_view dosName, std::string& contents, std::string& reason) {
  contents.clear();
  std::string path;
  const int descriptor = OpenDosFile(dosName, kReadFlags, path);
  if (descriptor < 0) {
    reason = OpenFailureReason(errno, path);
    return false;
  }
  return ReadRegularAndClose(descriptor, kMostSettingsFileBytes, contents, reason) == Outcome::kRead;
}

DosFileRead ReadDosFileHoldingSomething(std::string_view dosName, std::string& contents, std::string& path) {
  contents.clear();
  const int descriptor = dosName.empty() ? -1 : OpenDosFile(dosName, kReadFlags, path);
  if (descriptor < 0) return DosFileRead::kMissing;
  struct stat status {};
  const bool looked = fstat(descriptor, &status) == 0;
  if (!looked || !S_ISREG(status.st_mode) || status.st_size <= 0) {
    close(descriptor);
    if (looked && S_ISREG(status.st_mode) && status.st_size == 0) return DosFileRead::kEmptyRegularFile;
    return DosFileRead::kNothingToRead;
  }
  if (uint64_t(status.st_size) > kMostSettingsFileBytes) {
    close(descriptor);
    return DosFileRead::kTooLarge;
  }
  std::string reason;
  switch (ReadAndClose(descriptor, kMostSettingsFileBytes, contents, reason, status.st_size)) {
    case Outcome::kRead: return DosFileRead::kRead;
    case Outcome::kTooLarge: return DosFileRead::kTooLarge;
    case Outcome::kFailed: break;
  }
  return DosFileRead::kMissing;
}

}  // namespace quorlin
