#include "platform/files/dos_path.h"
#include "platform/posix/ascii.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace quorlin {
namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool HasDrive(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const char letter = name[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

// ASCII only: DOS names know no other case, and the locale must not matter.

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// The entry of directory whose name matches component ignoring case; empty if none.
std::string FindIgnoringCase(const std::string& directory, const std::string& component) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (SameIgnoringCase(entry->d_name, component)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

}  // namespace

std::string DosPathAsWritten(std::string_view dosName) {
  std::string path(dosName);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string ResolveDosPath(std::string_view dosName) {
  std::string path = DosPathAsWritten(dosName);
  // A name holding NUL cannot exist; the system calls would see a shorter name.
  if (path.empty() || HasDrive(path) || Exists(path) ||
      path.find('\0') != std::string::npos) {
    return path;
  }
  const bool absolute = path.front() == '/';
  const bool trailingSeparator = path.back() == '/';
  std::string resolved = absolute ? "/" : "";
  bool searching = true;
  for (const std::string& component : SplitComponents(path)) {
    std::string name = component;
    if (searching && !Exists(Join(resolved, component))) {
      name = FindIgnoringCase(resolved.empty() ? "." : resolved, component);
      if (name.empty()) {
        name = component;
        searching = false;
      }
    }
    resolved = Join(resolved, name);
  }
  if (trailingSeparator && !resolved.empty() && resolved.back() != '/') resolved += '/';
  return resolved;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  return failed ? path : absolute.lexically_normal().string();
}

}  // namespace quorlin
