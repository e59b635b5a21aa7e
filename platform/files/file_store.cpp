#include "platform/files/file_store.h"
#include "platform/files/dos_path.h"
#include "platform/posix/file_kind.h"
#include "platform/posix/host_tag.h"
#include "platform/posix/system_error.h"
#include "platform/posix/system_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

namespace quorlin {
namespace {

bool WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(size_t(written));
  }
  return true;
}

// Where the new file must be written: the target itself, or the file a symbolic link
// names. What is there now (not a link) is left in status; false when nothing is.
bool FindFinalTarget(const std::string& path, std::string& target, struct stat& status) {
  target = path;
  for (int hops = 0; hops < 16; ++hops) {
    if (lstat(target.c_str(), &status) != 0) return false;
    if (!S_ISLNK(status.st_mode)) return true;
    const std::string linked = LinkTarget(target);
    if (linked.empty()) break;
    if (linked.front() == '/') {
      target = linked;
    } else {
      const size_t slash = target.rfind('/');
      target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + linked;
    }
  }
  // A loop of links, or one that cannot be read: what open would meet there.
  return stat(target.c_str(), &status) == 0;
}

std::string FinalTarget(const std::string& path) {
  std::string target;
  struct stat status {};
  FindFinalTarget(path, target, status);
  return target;
}

// A temporary file is ".NAME.<pid>@<host>.XXXXXX.tmp": the writer's process and
// machine tell the next writer whether it is a dead writer's (a save killed midway),
// to be removed, or a live one's. NAME is cut so the whole stays a valid file name.
constexpr size_t kNameInTemporary = 150;
constexpr std::string_view kRandomPart = ".XXXXXX";
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string TemporaryPrefix(const std::string& name) { return "." + name.substr(0, kNameInTemporary) + "."; }

// The writer of a temporary file of the target whose prefix is given, when that
// writer ran on this machine; 0 when it did not or the entry is no such file.
pid_t WriterOnThisHost(std::string_view entry, const std::string& prefix) {
  const size_t tail = kRandomPart.size() + kTemporarySuffix.size();
  if (entry.size() <= prefix.size() + tail || !entry.starts_with(prefix) || !entry.ends_with(kTemporarySuffix) ||
      entry[entry.size() - tail] != '.') {
    return 0;
  }
  return PidOnThisHost(entry.substr(prefix.size(), entry.size() - prefix.size() - tail));
}

// A file to be replaced: where its new contents go, and what is there now.
struct Target {
  std::string path;
  std::string directory;  // "" or ending in '/'
  std::string name;
  bool exists = false;
  mode_t oldMode = 0;
};

bool FindTarget(const std::string& path, Target& target, std::string& reason) {
  if (path.empty()) {
    reason = "no file name given";
    return false;
  }
  struct stat old {};
  target.exists = FindFinalTarget(path, target.path, old);
  // A directory in the way would only show when the file is renamed, after the other
  // files are already in place.
  if (target.exists && S_ISDIR(old.st_mode)) {
    errno = EISDIR;
    reason = SystemReason("cannot replace " + target.path);
    return false;
  }
  target.oldMode = old.st_mode & 07777;
  const size_t slash = target.path.rfind('/');
  target.directory = slash == std::string::npos ? "" : target.path.substr(0, slash + 1);
  target.name = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
  return true;
}

// Removes the temporary files that writers which no longer run on this machine left
// behind for the targets in one directory, in one look at it. Only regular files:
// nothing else has such a name by right.
void RemoveDeadWritersFiles(const std::string& directory, const std::vector<std::string>& prefixes) {
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    pid_t writer = 0;
    for (const std::string& prefix : prefixes) {
      if ((writer = WriterOnThisHost(entry->d_name, prefix)) != 0) break;
    }
    if (writer == 0 || ProcessRuns(writer)) continue;
    struct stat status {};
    if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
      unlinkat(dirfd(listing), entry->d_name, 0);
    }
  }
  closedir(listing);
}

void RemoveDeadWritersFiles(std::span<const Target> targets) {
  std::vector<std::string> looked;
  for (const Target& target : targets) {
    if (std::find(looked.begin(), looked.end(), target.directory) != looked.end()) continue;
    looked.push_back(target.directory);
    std::vector<std::string> prefixes;
    for (const Target& other : targets) {
      if (other.directory == target.directory) prefixes.push_back(TemporaryPrefix(other.name));
    }
    RemoveDeadWritersFiles(target.directory, prefixes);
  }
}

// The mode of a new file: what the umask allows, asked of the system once.
mode_t NewFileMode(std::optional<mode_t>& mask) {
  if (!mask) {
    mask = umask(0);
    umask(*mask);
  }
  return 0666 & ~*mask;
}

// Writes the contents to a new temporary file beside the target, durably; its name
// in temporary. False, with nothing left behind, when it cannot.
bool WriteBeside(const Target& target, std::string_view contents, std::optional<mode_t>& mask,
                 std::string& temporary, std::string& reason) {
  temporary = target.directory + TemporaryPrefix(target.name) + OwnerTag() + std::string(kRandomPart) +
              std::string(kTemporarySuffix);
  const int descriptor = mkostemps(temporary.data(), int(kTemporarySuffix.size()), O_CLOEXEC);
  if (descriptor < 0) {
    reason = SystemReason("cannot create a file in " + (target.directory.empty() ? "." : target.directory));
    return false;
  }
  // Keep the old file's permissions; a new file gets what the umask allows.
  const mode_t mode = target.exists ? target.oldMode : NewFileMode(mask);
  bool written = fchmod(descriptor, mode) == 0 && WriteAll(descriptor, contents) && fsync(descriptor) == 0;
  if (!written) reason = SystemReason("cannot write " + target.path);
  if (close(descriptor) != 0 && written) {
    written = false;
    reason = SystemReason("cannot write " + target.path);
  }
  if (!written) unlink(temporary.c_str());
  return written;
}

}  // namespace

bool ReplaceFilesWhole(std::span<const FileContents> files, std::string& reason) {
  std::vector<Target> targets(files.size());
  for (size_t at = 0; at < files.size(); ++at) {
    if (!FindTarget(files[at].path, targets[at], reason)) return false;
  }
  RemoveDeadWritersFiles(targets);
  std::vector<std::string> temporaries;
  std::optional<mode_t> mask;
  bool ok = true;
  for (size_t at = 0; ok && at < files.size(); ++at) {
    std::string temporary;
    ok = WriteBeside(targets[at], files[at].contents, mask, temporary, reason);
    if (ok) temporaries.push_back(std::move(temporary));
  }
  for (size_t at = 0; at < temporaries.size(); ++at) {
    if (ok && rename(temporaries[at].c_str(), targets[at].path.c_str()) != 0) {
      ok = false;
      reason = SystemReason("cannot replace " + targets[at].path);
    }
    if (!ok) unlink(temporaries[at].c_str());
  }
  return ok;
}

bool ReplaceFileWhole(const std::string& path, std::string_view contents, std::string& reason) {
  const FileContents file[] = {{path, contents}};
  return ReplaceFilesWhole(file, reason);
}

namespace {

// The directory part of an absolute path ("/" for a name at the root).
std::string DirectoryOf(const std::string& absolutePath) {
  const size_t slash = absolutePath.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : absolutePath.substr(0, slash);
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory.empty() ? "/" : directory;
}

// What open and rename will find, for the effective user (as they check it).
bool Allowed(const std::string& path, int mode) { return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

bool DirectoryTakesNewFiles(const std::string& what, const std::string& target, std::string& reason) {
  const std::string directory = DirectoryOf(target);
  struct stat status {};
  if (stat(directory.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) {
      errno = ENOTDIR;
    } else if (Allowed(directory, W_OK | X_OK)) {
      return true;
    }
  }
  reason = SystemReason(what + " " + target + ": cannot write in its directory " + directory);
  return false;
}

}  // namespace

bool CanReplaceWhole(const std::string& path, std::string& reason) {
  if (path.empty()) {
    reason = "no file name given";
    return false;
  }
  const std::string target = AbsolutePath(FinalTarget(path));
  struct stat status {};
  if (stat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    reason = SystemReason("cannot replace " + target);
    return false;
  }
  return DirectoryTakesNewFiles("cannot replace", target, reason);
}

bool CanAppendTo(const std::string& path, std::string& reason) {
  if (path.empty()) {
    reason = "no file name given";
    return false;
  }
  const std::string target = AbsolutePath(FinalTarget(path));
  struct stat status {};
  if (stat(target.c_str(), &status) != 0) return DirectoryTakesNewFiles("cannot create", target, reason);
  if (S_ISDIR(status.st_mode)) {
    errno = EISDIR;
  } else if (Allowed(target, R_OK | W_OK)) {
    return true;
  }
  reason = SystemReason("cannot open " + target);
  return false;
}

bool AppendWithHeader(const std::string& path, std::string_view header, std::string_view record,
                      bool& created, std::string& reason, const LockWait& wait) {
  created = false;
  // Non-blocking, so that a FIFO in the log's place cannot hold the open.
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    reason = SystemReason("cannot open " + path);
    return false;
  }
  if (!LockWholeFile(descriptor, path, wait, reason)) {
    close(descriptor);
    return false;
  }
  // The length is read under the lock: another node may have just written the header.
  struct stat status {};
  bool ok = fstat(descriptor, &status) == 0;
  if (ok && !S_ISREG(status.st_mode)) {
    reason = "cannot use " + path + ": it is " + std::string(FileKind(status.st_mode)) + ", not a regular file";
    close(descriptor);
    return false;
  }
  if (ok) {
    std::string whole;
    if (status.st_size == 0) whole.assign(header);
    whole.append(record);
    ok = WriteAll(descriptor, whole);
    // What did not fit whole is taken back, so the log holds whole records only.
    if (!ok) {
      const int saved = errno;
      [[maybe_unused]] int ignored = ftruncate(descriptor, status.st_size);
      errno = saved;
    }
    created = ok && status.st_size == 0;
  }
  if (!ok) reason = SystemReason("cannot write " + path);
  if (close(descriptor) != 0 && ok) {
    ok = false;
    reason = SystemReason("cannot write " + path);
  }
  return ok;
}

}  // namespace quorlin
