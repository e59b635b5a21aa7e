/*
 * Builds and parses the file names of node sockets, lists them in a directory and removes the
 * stale ones. Both directory walks go through ForEachEntry on one open descriptor, and each entry
 * is then looked at by name relative to that descriptor. PidInName ties a name to a process of
 * this machine; Stale then weighs whether that process still runs, whether it is a door, and as a
 * last step whether anything listens. Names of other machines give no process id, so they are
 * neither listed nor removed.
 */
#include "platform/monitoring/node_socket_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/monitoring/node_directory.h"
#include "platform/monitoring/node_socket.h"
#include "platform/posix/host_tag.h"

namespace quorlin {
namespace {

constexpr char kSocketSuffix[] = ".sock";
constexpr char kPassingSuffix[] = ".new";

std::string SocketName(pid_t pid, const char* suffix) { return std::to_string(pid) + "@" + HostTag() + suffix; }

// The process id in this machine's name "<pid>@<host><suffix>"; 0 when the name is not one.
pid_t PidInName(const std::string& name, const std::string& suffix) {
  if (name.size() <= suffix.size() || !name.ends_with(suffix)) return 0;
  return PidOnThisHost(std::string_view(name).substr(0, name.size() - suffix.size()));
}

bool NobodyListens(int directoryDescriptor, const std::string& directory, const std::string& name) {
  sockaddr_un address{};
  if (!NodeSocketAddress(directoryDescriptor, directory, name, address)) return false;
  const UniqueFd probe(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!probe) return false;
  // Only a refused connection proves that nobody listens. Success, a full queue (EAGAIN) or
  // another error gives false, which keeps the file.
  return connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
         errno == ECONNREFUSED;
}

// A socket of a door that went. A live door is never asked, so that idle doors are
// not woken; a live process of another program has taken a killed door's id.
bool Stale(int directoryDescriptor, const std::string& directory, const std::string& name) {
  if (const pid_t pid = PidInName(name, kSocketSuffix); pid > 0) {
    // A socket under this process's own id counts as left by an earlier process with that id, so
    // the cleanup has to run before this process makes its own.
    return pid == getpid() || !ProcessRuns(pid) ||
           (!ProcessIsADoor(pid) && NobodyListens(directoryDescriptor, directory, name));
  }
  const pid_t passing = PidInName(name, kPassingSuffix);
  // A passing name is judged by its process alone; nothing is asked to connect.
  return passing > 0 && (passing == getpid() || !ProcessRuns(passing));
}

template <typename Visit>
void ForEachEntry(int directoryDescriptor, Visit visit) {
  // The copy shares its read position with the original, so a descriptor serves for one walk; both
  // callers open a fresh one.
  UniqueFd listing(dup(directoryDescriptor));
  DIR* entries = listing ? fdopendir(listing.Get()) : nullptr;
  if (entries == nullptr) return;
  listing.Release();  // closedir closes it
  while (const dirent* entry = readdir(entries)) visit(std::string(entry->d_name));
  closedir(entries);
}

bool IsSocketIn(int directoryDescriptor, const std::string& name) {
  struct stat status {};
  // Links are not followed, so a link to a socket does not count as one.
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
  // The kernel ends the name with a newline, and the whole text must match: "quorlin-monitor\n" is
  // not a door.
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
  // Checked on the open descriptor, so the directory examined is the one whose entries are
  // unlinked.
  if (fstat(descriptor.Get(), &status) != 0 || !IsPrivateDirectory(status) || status.st_uid != geteuid()) return;
  ForEachEntry(descriptor.Get(), [&](const std::string& name) {
    if (IsSocketIn(descriptor.Get(), name) && Stale(descriptor.Get(), directory, name)) {
      unlinkat(descriptor.Get(), name.c_str(), 0);
    }
  });
}

}  // namespace quorlin
