/*
 * Builds the "<pid>@<host>" names that mark an owner, and reads them back to tell whether that
 * owner still runs here. HostTag is worked out once per process, and OwnerTag and PidOnThisHost
 * both rely on that same text.
 */
#include "platform/posix/host_tag.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/posix/unique_fd.h"

namespace quorlin {
namespace {

constexpr size_t kMaxHostName = 64;
constexpr size_t kMaxPidDigits = 9;

}  // namespace

const std::string& HostTag() {
  static const std::string tag = [] {
    char name[256] = {};
    std::string kept;
    if (gethostname(name, sizeof name - 1) == 0) {
      for (const char* c = name; *c != '\0' && kept.size() < kMaxHostName; ++c) {
        // Other characters are dropped, so "my_host" becomes "myhost" and no '/' or '@' can enter
        // a name.
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.') kept += *c;
      }
    }
    if (kept.empty()) kept = "localhost";
    const UniqueFd idFile(open("/etc/machine-id", O_RDONLY | O_CLOEXEC));
    char id[8];
    // Used only when all eight characters are there and are hex digits.
    if (idFile && read(idFile.Get(), id, sizeof id) == ssize_t(sizeof id) &&
        std::all_of(id, id + sizeof id, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
      kept += "." + std::string(id, sizeof id);
    }
    return kept;
  }();
  return tag;
}

std::string OwnerTag() { return std::to_string(getpid()) + "@" + HostTag(); }

pid_t PidOnThisHost(std::string_view owner) {
  const size_t at = owner.find('@');
  if (at == std::string_view::npos || owner.substr(at + 1) != HostTag()) return 0;
  const std::string digits(owner.substr(0, at));
  // The digit limit keeps the number within a 32-bit pid_t.
  if (digits.empty() || digits.size() > kMaxPidDigits || digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return pid_t(std::atol(digits.c_str()));
}

// EPERM means that the process exists under another user. Zero and negative ids are refused
// because kill would address process groups.
bool ProcessRuns(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace quorlin
