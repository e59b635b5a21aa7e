#include "platform/posix/system_paths.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorlin {

// Both start with room for a usual path and grow while the system says it is short:
// the C library's own getcwd(nullptr, 0) takes a page of the heap for every call.
constexpr size_t kUsualPath = 256;

std::string WorkingDirectory() {
  std::string path(kUsualPath, '\0');
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE || path.size() >= PATH_MAX) return "";
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

std::string LinkTarget(const std::string& link) {
  std::string target(kUsualPath, '\0');
  for (;;) {
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    if (length <= 0) return "";
    // A target that fills the room may have been cut short.
    if (size_t(length) < target.size()) {
      target.resize(size_t(length));
      return target;
    }
    if (target.size() >= PATH_MAX) return "";
    target.resize(target.size() * 2);
  }
}

}  // namespace quorlin
