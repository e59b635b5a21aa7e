#include "platform/files/file_store.h"
#include "platform/posix/system_error.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Where the new file must be written: the target itself, or the file a symbolic link names.
std::string FinalTarget(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 16; ++hops) {
    struct stat status {};
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return target;
    char linked[PATH_MAX];
    const ssize_t length = readlink(target.c_str(), linked, sizeof linked - 1);
    if (length < 0) return target;
    linked[length] = '\0';
    if (linked[0] == '/') {
      target = linked;
    } else {
      const size_t slash = target.rfind('/');
      target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + linked;
    }
  }
  return target;
}

// A file's new contents, written beside it and not yet in place.
struct Replacement {
  std::string target;
  std::string temporary;
};

bool WriteBeside(const std::string& path, std::string_view contents, Replacement& replacement,
                 std::string& reason) {
  if (path.empty()) {
    reason = "no file name given";
    return false;
  }
  const std::string target = FinalTarget(path);
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  // A directory in the way would only show when the file is renamed, after the other
  // files are already in place.
  if (exists && S_ISDIR(old.st_mode)) {
    errno = EISDIR;
    reason = SystemReason("cannot replace " + target);
    return false;
  }
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary = directory + "." + name + ".XXXXXX";
  const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) {
    reason = SystemReason("cannot create a file in " + (directory.empty() ? "." : directory));
    return false;
  }
  // Keep the old file's permissions; a new file gets what the umask allows.
  mode_t mode;
  if (exists) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool written = fchmod(descriptor, mode) == 0 && WriteAll(descriptor, contents) && fsync(descriptor) == 0;
  if (!written) reason = SystemReason("cannot write " + target);
  if (close(descriptor) != 0 && written) {
    written = false;
    reason = SystemReason("cannot write " + target);
  }
  if (!written) {
    unlink(temporary.c_str());
    return false;
  }
  replacement = {target, temporary};
  return true;
}

}  // namespace

bool ReplaceFilesWhole(std::span<const FileContents> files, std::string& reason) {
  std::vector<Replacement> prepared;
  bool ok = true;
  for (const FileContents& file : files) {
    Replacement replacement;
    if (!WriteBeside(file.path, file.contents, replacement, reason)) {
      ok = false;
      break;
    }
    prepared.push_back(std::move(replacement));
  }
  for (const Replacement& replacement : prepared) {
    if (ok && rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0) {
      ok = false;
      reason = SystemReason("cannot replace " + replacement.target);
    }
    if (!ok) unlink(replacement.temporary.c_str());
  }
  return ok;
}

bool ReplaceFileWhole(const std::string& path, std::string_view contents, std::string& reason) {
  const FileContents file[] = {{path, contents}};
  return ReplaceFilesWhole(file, reason);
}

bool AppendWithHeader(const std::string& path, std::string_view header, std::string_view record,
                      bool& created, std::string& reason) {
  created = false;
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    reason = SystemReason("cannot open " + path);
    return false;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int locked;
  do {
    locked = fcntl(descriptor, F_OFD_SETLKW, &lock);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    reason = SystemReason("cannot lock " + path);
    close(descriptor);
    return false;
  }
  struct stat status {};
  bool ok = fstat(descriptor, &status) == 0;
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
