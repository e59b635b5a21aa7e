#include "platform/monitoring/node_socket.h"
#include "platform/posix/system_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace quorlin {
namespace {

constexpr int kBacklog = 8;
constexpr char kSocketSuffix[] = ".sock";
constexpr char kPassingSuffix[] = ".new";
constexpr size_t kMaxHostTag = 64;

bool IsPrivate(const struct stat& status) { return S_ISDIR(status.st_mode) && (status.st_mode & 077) == 0; }

bool OwnPrivateDirectory(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && IsPrivate(status) && status.st_uid == geteuid();
}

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
    const int idFile = open("/etc/machine-id", O_RDONLY | O_CLOEXEC);
    char id[8];
    if (idFile >= 0 && read(idFile, id, sizeof id) == ssize_t(sizeof id) &&
        std::all_of(id, id + sizeof id, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
      kept += "." + std::string(id, sizeof id);
    }
    if (idFile >= 0) close(idFile);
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

// The address of name in a directory: by its path when that fits, else through an
// open descriptor of the directory.
bool AddressIn(int directoryDescriptor, const std::string& directory, const std::string& name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // Through the descriptor where /proc offers one: the directory checked is then the
  // one used, whatever its path names meanwhile.
  std::string reachable = directory + "/" + name;
  if (directoryDescriptor >= 0 && access("/proc/self/fd", X_OK) == 0) {
    reachable = "/proc/self/fd/" + std::to_string(directoryDescriptor) + "/" + name;
  }
  if (reachable.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, reachable.c_str(), reachable.size() + 1);
  return true;
}

int OpenDirectory(const std::string& directory) {
  return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The directory open and locked (shared while a socket is made, exclusive to remove
// it), checked to be the private directory of this user that its path still names.
int OpenLockedDirectory(const std::string& directory, int lock, std::string& reason) {
  const int descriptor = OpenDirectory(directory);
  if (descriptor < 0) {
    reason = SystemReason(directory);
    return -1;
  }
  struct stat opened {}, named {};
  if (flock(descriptor, lock) != 0 || fstat(descriptor, &opened) != 0 || lstat(directory.c_str(), &named) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || !IsPrivate(opened) ||
      opened.st_uid != geteuid()) {
    reason = directory + ": removed or changed meanwhile";
    close(descriptor);
    return -1;
  }
  return descriptor;
}

bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

bool ProcessIsADoor(pid_t pid) {
  const int command = open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (command < 0) return false;
  char name[32];
  const ssize_t size = read(command, name, sizeof name);
  close(command);
  return size > 0 && std::string_view(name, size_t(size)) == "quorlin\n";
}

bool NobodyListens(int directoryDescriptor, const std::string& directory, const std::string& name) {
  sockaddr_un address{};
  if (!AddressIn(directoryDescriptor, directory, name, address)) return false;
  const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool refused = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                       errno == ECONNREFUSED;
  close(probe);
  return refused;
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
  const int listing = dup(directoryDescriptor);
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) close(listing);
    return;
  }
  while (const dirent* entry = readdir(entries)) visit(std::string(entry->d_name));
  closedir(entries);
}

std::optional<ucred> PeerCredentials(int connection) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials;
}

bool IsSocketIn(int directoryDescriptor, const std::string& name) {
  struct stat status {};
  return fstatat(directoryDescriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

std::string RuntimeNodeDirectory() {
  // A runtime directory that is missing, or not the user's private one, is passed over.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime != nullptr && runtime[0] == '/' && OwnPrivateDirectory(runtime) ? runtime : "";
  if (base.empty()) {
    const std::string own = "/run/user/" + std::to_string(geteuid());
    if (OwnPrivateDirectory(own)) base = own;
  }
  if (base.empty()) return "";
  if (base.back() != '/') base += '/';
  return base + "quorlin";
}

NodeSocketPlace ChooseNodeSocketPlace() {
  const std::string runtime = RuntimeNodeDirectory();
  if (!runtime.empty()) return {runtime, false};
  // Named in full, so that what the sysop reads of it says which door directory.
  char doorDirectory[PATH_MAX];
  if (getcwd(doorDirectory, sizeof doorDirectory) == nullptr) return {".quorlin", true};
  const std::string base = doorDirectory;
  return {(base == "/" ? "" : base) + "/.quorlin", true};
}

bool PrepareNodeDirectory(const std::string& directory, std::string& reason) {
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = SystemReason(directory);
    return false;
  }
  struct stat status {};
  if (lstat(directory.c_str(), &status) != 0) {
    reason = SystemReason(directory);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    reason = directory + ": not a directory";
  } else if (status.st_uid != geteuid()) {
    reason = directory + ": owned by another user";
  } else if ((status.st_mode & 077) != 0) {
    reason = directory + ": open to other users (mode " + std::to_string((status.st_mode >> 6) & 7) +
             std::to_string((status.st_mode >> 3) & 7) + std::to_string(status.st_mode & 7) + ")";
  } else {
    return true;
  }
  return false;
}

std::optional<uid_t> TrustedDirectoryOwner(const std::string& directory) {
  struct stat status {};
  if (lstat(directory.c_str(), &status) != 0 || !IsPrivate(status)) return std::nullopt;
  if (status.st_uid != geteuid() && geteuid() != 0) return std::nullopt;
  return status.st_uid;
}

std::string NodeSocketPath(const std::string& directory, pid_t pid) {
  return directory + "/" + SocketName(pid, kSocketSuffix);
}

std::vector<NodeSocketFile> ListNodeSockets(const std::string& directory) {
  std::vector<NodeSocketFile> sockets;
  const int descriptor = OpenDirectory(directory);
  if (descriptor < 0) return sockets;
  ForEachEntry(descriptor, [&](const std::string& name) {
    const pid_t pid = PidInName(name, kSocketSuffix);
    if (pid > 0 && IsSocketIn(descriptor, name)) sockets.push_back({directory + "/" + name, pid});
  });
  close(descriptor);
  return sockets;
}

void RemoveStaleNodeSockets(const std::string& directory) {
  // Pinned by a descriptor: nothing can swap the directory between look and unlink.
  const int descriptor = OpenDirectory(directory);
  if (descriptor < 0) return;
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && IsPrivate(status) && status.st_uid == geteuid()) {
    ForEachEntry(descriptor, [&](const std::string& name) {
      if (IsSocketIn(descriptor, name) && Stale(descriptor, directory, name)) unlinkat(descriptor, name.c_str(), 0);
    });
  }
  close(descriptor);
}

int ListenOnNodeSocket(const std::string& directory, pid_t pid, std::string& reason) {
  // Never waits for the lock: the door removing the directory holds it only for that.
  const int descriptor = OpenLockedDirectory(directory, LOCK_SH | LOCK_NB, reason);
  if (descriptor < 0) return -1;
  const std::string passing = SocketName(pid, kPassingSuffix);
  const std::string final = SocketName(pid, kSocketSuffix);
  sockaddr_un address{};
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  bool bound = false;
  if (listener < 0) {
    reason = SystemReason("socket");
  } else if (!AddressIn(descriptor, directory, passing, address)) {
    reason = directory + "/" + passing + ": path too long for a socket";
  } else {
    unlinkat(descriptor, passing.c_str(), 0);
    const mode_t previousMask = umask(0177);  // the socket is made mode 0600
    bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    umask(previousMask);
    if (!bound || listen(listener, kBacklog) != 0 ||
        renameat(descriptor, passing.c_str(), descriptor, final.c_str()) != 0) {
      reason = SystemReason(directory + "/" + (bound ? final : passing));
    } else {
      close(descriptor);  // the lock goes with it
      return listener;
    }
  }
  if (bound) unlinkat(descriptor, passing.c_str(), 0);
  if (listener >= 0) close(listener);
  close(descriptor);
  return -1;
}

void RemoveNodeDirectoryIfUnused(const std::string& directory) {
  std::string reason;
  const int descriptor = OpenLockedDirectory(directory, LOCK_EX | LOCK_NB, reason);
  if (descriptor < 0) return;  // another door is making its socket there
  rmdir(directory.c_str());  // fails while other nodes' sockets are in it
  close(descriptor);
}

int ConnectToNodeSocket(const std::string& path, std::string& reason) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  sockaddr_un address{};
  const int descriptor = path.size() + 1 > sizeof address.sun_path ? OpenDirectory(directory) : -1;
  const bool addressed = AddressIn(descriptor, directory, name, address);
  const int connection = addressed ? socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0) : -1;
  int failure = addressed ? 0 : ENAMETOOLONG;
  if (addressed && (connection < 0 || connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)) {
    failure = errno;
  }
  if (descriptor >= 0) close(descriptor);
  if (failure != 0) {
    if (connection >= 0) close(connection);
    errno = failure;
    reason = SystemReason(path);
    return -1;
  }
  return connection;
}

bool PeerIsTrusted(int connection) {
  const std::optional<ucred> peer = PeerCredentials(connection);
  return peer && (peer->uid == geteuid() || peer->uid == 0);
}

pid_t PeerProcess(int connection) {
  const std::optional<ucred> peer = PeerCredentials(connection);
  return peer ? peer->pid : 0;
}

bool PeerIs(int connection, pid_t pid, uid_t uid) {
  const std::optional<ucred> peer = PeerCredentials(connection);
  return peer && peer->pid == pid && peer->uid == uid;
}

}  // namespace quorlin
