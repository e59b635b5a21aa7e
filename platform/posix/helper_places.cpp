#include "platform/posix/helper_places.h"

#include <limits.h>
#include <unistd.h>

namespace quorlin {
namespace {

std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string program(path, size_t(length));
  return program.substr(0, program.rfind('/'));
}

}  // namespace

std::array<std::string, 2> HelperPlaces() {
  const std::string directory = ProgramDirectory();
  return {directory + "/lib/quorlin/", directory + "/../lib/quorlin/"};
}

}  // namespace quorlin
