#include "platform/files/dos_path.h"
#include "platform/posix/ascii.h"
#include "platform/posix/system_paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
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
    const std::string asWritten = Join(resolved, component);
    // The whole path as written is already known to be missing.
    if (searching && (asWritten == path || !Exists(asWritten))) {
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

// Made without std::filesystem, whose path code would be the largest part of what a
// node runs before its first key.
std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::string joined = path;
  if (path.front() != '/') {
    const std::string current = WorkingDirectory();
    if (current.empty()) return path;
    joined = current + "/" + path;
  }
  // "." goes, ".." takes the name before it (at the root, nothing), repeated
  // separators are one; a path that ended in a separator, "." or ".." ends in one.
  std::vector<std::string_view> names;
  std::string_view rest = joined, last;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    last = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (last == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!last.empty() && last != ".") {
      names.push_back(last);
    }
  }
  const bool endsInSeparator = joined.back() == '/' || last == "." || last == "..";
  std::string normal;
  for (const std::string_view name : names) normal.append("/").append(name);
  if (normal.empty() || endsInSeparator) normal += '/';
  return normal;
}

}  // namespace quorlin
