#pragma once
// A scratch directory for one test, and whole-file reads from it. Header only and
// free of GoogleTest: the fuzz targets and the benchmarks use it as well.
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace quorlin::testing {

// Made under /tmp with the given name prefix (its path with no symbolic link in
// it), removed with all it holds, even what a test made unwritable.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "quorlin-test-") {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path = std::filesystem::canonical(pattern).string();
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code failed;
    if (fs::remove_all(path, failed) != static_cast<std::uintmax_t>(-1)) return;
    // A directory the test made unwritable (or unreadable) is opened again first;
    // links are not followed.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, failed);
    for (auto it = fs::recursive_directory_iterator(path, failed); !failed && it != fs::end(it);
         it.increment(failed)) {
      if (it->symlink_status(failed).type() == fs::file_type::directory) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, failed);
      }
    }
    fs::remove_all(path, failed);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quorlin::testing
