#include "platform/monitoring/node_socket_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/monitoring/node_directory.h"
#include "platform/monitoring/node_socket.h"

namespace quorlin {
namespace {

constexpr char kSocketSuffix[] = ".sock";
constexpr char kPassingSuffix[] = ".new";
constexpr size_t kMaxHostTag = 64;

// This machine's name as it goes into socket names: letters, digits, '-' and '.'.
// Host names repeat (cloned machines are all "localhost"), so the start of the
// machine id goes with it where there is one.
const std::string& HostTag() {
  static const std::string tag = [] {
    char name[256] = {};
    std::string kept;
    if (gethostname(name, sizeof name - 1) == 0) {
      for (const char* c = name; *c != '\0' && kept.size() < kMaxHostTag; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.') kept += *c;
      }
    }
    if (kept.empty()) kept = "localhost";
    const UniqueFd idFile(open("/etc/machine-id", O_RDONLY | O_CLOEXEC));
    char id[8];
    if (idFile && read(idFile.Get(), id, sizeof id) == ssize_t(sizeof id) &&
        std::all_of(id, id + sizeof id, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
      kept += "." + std::string(id, sizeof id);
    }
    return kept;
  }();
  return tag;
}

std::string SocketName(pid_t pid, const char* suffix) { return std::to_string(pid) + "@" + HostTag() + suffix; }

// The process id in this machine's name "<pid>@<host><suffix>"; 0 when the name is not one.
pid_t PidInName(const std::string& name, const std::string& suffix) {
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return 0;
  }
  const std::string stem = name.substr(0, name.size() - suffix.size());
  const size_t at = stem.find('@');
  if (at == std::string::npos || stem.substr(at + 1) != HostTag()) return 0;
  const std::string digits = stem.substr(0, at);
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return pid_t(std::atol(digits.c_str()));
}

bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

bool NobodyListens(int directoryDescriptor, const std::string& directory, const std::string& name) {
  sockaddr_un address{};
  if (!NodeSocketAddress(directoryDescriptor, directory, name, address)) return false;
  const UniqueFd probe(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!probe) return false;
  return connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
         errno == ECONNREFUSED;
}

// A socket of a door that went. A live door is never asked, so that idle doors are
// not woken; a live process of another program has taken a killed door's id.
bool Stale(int directoryDescriptor, const std::string& directory, const std::string& name) {
  if (const pid_t pid = PidInName(name, kSocketSuffix); pid > 0) {
    return pid == getpid() || ProcessGone(pid) ||
           (!ProcessIsADoor(pid) && NobodyListens(directoryDescriptor, directory, name));
  }
  const pid_t passing = PidInName(name, kPassingSuffix);
  return passing > 0 && (passing == getpid() || ProcessGone(passing));
}

template <typename Visit>
void ForEachEntry(int directoryDescriptor, Visit visit) {
  UniqueFd listing(dup(directoryDescriptor));
  DIR* entries = listing ? fdopendir(listing.Get()) : nullptr;
  if (entries == nullptr) return;
  listing.Release();  // closedir closes it
  while (const dirent* entry = readdir(entries)) visit(std::string(entry->d_name));
  closedir(entries);
}

bool IsSocketIn(int directoryDescriptor, const std::string& name) {
  struct stat status {};
  return fstatat(directoryDescriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

std::string NodeSocketPath(const std::string& directory, pid_t pid) {
  return directory + "/" + ListeningSocketName(pid);
}

std::string PassingSocketName(pid_t pid) { return SocketName(pid, kPassingSuffix); }

std::string ListeningSocketName(pid_t pid) { return SocketName(pid, kSocketSuffix); }

bool ProcessIsADoor(pid_t pid) {
  const UniqueFd command(open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
  if (!command) return false;
  char name[32];
  const ssize_t size = read(command.Get(), name, sizeof name);
  return size > 0 && std::string_view(name, size_t(size)) == "quorlin\n";
}

std::vector<NodeSocketFile> ListNodeSockets(const std::string& directory) {
  std::vector<NodeSocketFile> sockets;
  const UniqueFd descriptor = OpenNodeDirectory(directory);
  if (!descriptor) return sockets;
  ForEachEntry(descriptor.Get(), [&](const std::string& name) {
    const pid_t pid = PidInName(name, kSocketSuffix);
    if (pid > 0 && IsSocketIn(descriptor.Get(), name)) sockets.push_back({directory + "/" + name, pid});
  });
  return sockets;
}

void RemoveStaleNodeSockets(const std::string& directory) {
  // Pinned by a descriptor: nothing can swap the directory between look and unlink.
  const UniqueFd descriptor = OpenNodeDirectory(directory);
  if (!descriptor) return;
  struct stat status {};
  if (fstat(descriptor.Get(), &status) != 0 || !IsPrivateDirectory(status) || status.st_uid != geteuid()) return;
  ForEachEntry(descriptor.Get(), [&](const std::string& name) {
    if (IsSocketIn(descriptor.Get(), name) && Stale(descriptor.Get(), directory, name)) {
      unlinkat(descriptor.Get(), name.c_str(), 0);
    }
  });
}

}  // namespace quorlin
