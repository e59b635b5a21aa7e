/*
 * Tells whether a file holds anything, and reads such a file while reporting why it could not.
 * Both functions unlink an empty regular file on the way, so even a plain question can change the
 * disk.
 */
#include "door/file_exists.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/dos_path.h"
#include "platform/files/text_file.h"

namespace quorlin {

bool FileExists(const std::string& fileName) {
  if (fileName.empty()) return false;
  const std::string path = ResolveDosPath(fileName);
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) return false;
  if (status.st_size > 0) return true;
  // Only a regular file is removed: a device or pipe can also report size zero, and it stays.
  if (S_ISREG(status.st_mode)) unlink(path.c_str());  // an empty file counts as none
  return false;
}

bool ReadFileThatExists(const std::string& fileName, std::string& contents, std::string& whyNot) {
  std::string path;
  const DosFileRead read = ReadDosFileHoldingSomething(fileName, contents, path);
  // Saved at once, since later calls, even building a string, may overwrite errno.
  const int error = errno;  // the open's or the read's, for a missing file
  switch (read) {
    case DosFileRead::kRead: return true;
    case DosFileRead::kEmptyRegularFile:
      unlink(path.c_str());  // as FileExists does
      whyNot = "the file is empty";
      return false;
    case DosFileRead::kTooLarge: whyNot = LargerThanReason(kMostSettingsFileBytes); return false;
    case DosFileRead::kMissing: whyNot = OpenFailureReason(error, path); return false;
    case DosFileRead::kNothingToRead: break;
  }
  whyNot = NotAFileReason(path);
  // NotAFileReason may come back empty; the fallback keeps this failure from reaching the sysop
  // without words.
  if (whyNot.empty()) whyNot = "nothing to read in it";
  return false;
}

}  // namespace quorlin
