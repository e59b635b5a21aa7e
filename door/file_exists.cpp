#include "door/file_exists.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/dos_path.h"

namespace quorlin {

bool FileExists(const std::string& fileName) {
  if (fileName.empty()) return false;
  const std::string path = ResolveDosPath(fileName);
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) return false;
  if (status.st_size > 0) return true;
  if (S_ISREG(status.st_mode)) unlink(path.c_str());  // an empty file counts as none
  return false;
}

}  // namespace quorlin
