/*
 * Offers and finds node sockets as files in a private directory. ChooseNodeSocketPlace picks the
 * directory, PrepareNodeDirectory makes or checks it, RemoveStaleNodeSockets clears what dead
 * processes left, and ListenOnNodeSocket then publishes this process's socket there. The other
 * side gets paths from ListNodeSockets and passes one to ConnectToNodeSocket. The process id in
 * the file name links these steps, and errors travel as errno turned into a reason text.
 */
#include "platform/node_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quorlin {
namespace {

constexpr int kBacklog = 8;
constexpr char kSocketSuffix[] = ".sock";
constexpr char kPassingSuffix[] = ".new";

std::string SystemReason(const std::string& what) { return what + ": " + std::strerror(errno); }

bool OwnPrivateDirectory(const std::string& path) {
  // The path itself must be the directory, as lstat does not follow a link. Any group or other bit
  // refuses it: 0750 & 077 is 050, while 0700 & 077 is 0.
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
         (status.st_mode & 077) == 0;
}

// A socket address for path. A path too long for sun_path is reached through an
// open descriptor of its directory, which the caller closes afterwards.
bool MakeAddress(const std::string& path, sockaddr_un& address, int& directoryDescriptor) {
  address = {};
  address.sun_family = AF_UNIX;
  directoryDescriptor = -1;
  std::string reachable = path;
  // The path needs room for its closing NUL, so with a sun_path of 108 bytes 107 characters still
  // fit and 108 take the detour.
  if (reachable.size() >= sizeof address.sun_path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    directoryDescriptor = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directoryDescriptor < 0) return false;
    // With descriptor 7, a long ".../1234.sock" becomes "/proc/self/fd/7/1234.sock". That name
    // leads to the directory only while the descriptor is open, so it must stay open until bind or
    // connect is done.
    reachable = "/proc/self/fd/" + std::to_string(directoryDescriptor) + path.substr(slash);
    if (reachable.size() >= sizeof address.sun_path) return false;
  }
  std::memcpy(address.sun_path, reachable.c_str(), reachable.size() + 1);
  return true;
}

// The process id in a name "<pid><suffix>"; 0 when the name is not one.
pid_t PidInName(const std::string& name, const std::string& suffix) {
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return 0;
  }
  const std::string digits = name.substr(0, name.size() - suffix.size());
  // Nine digits at most, since 999999999 still fits a 32-bit pid_t. "1234.sock" gives 1234;
  // "12a.sock" and "0.sock" both give 0.
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return pid_t(std::atol(digits.c_str()));
}

// Only ESRCH means gone; EPERM comes from a live process of another user.
bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

std::string ProgramOf(const std::string& process) {
  char target[4096];
  const ssize_t size = readlink(("/proc/" + process + "/exe").c_str(), target, sizeof target);
  // readlink writes no closing NUL, so the size bounds the text. Empty means that the link could
  // not be read.
  return size > 0 ? std::string(target, size_t(size)) : "";
}

// Another process of this program holds its socket; a process of another program
// took the id of a door that was killed. Only the second is asked whether anything
// listens, so that idle doors are not woken.
bool RunsThisProgram(pid_t pid) {
  const std::string program = ProgramOf(std::to_string(pid));
  // An unreadable link counts as another program, which leads RemoveStaleNodeSockets to try a
  // connection rather than to delete at once.
  return !program.empty() && program == ProgramOf("self");
}

bool NobodyListens(const std::string& path) {
  std::string reason;
  const int connection = ConnectToNodeSocket(path, reason);
  if (connection >= 0) {
    close(connection);
    return false;
  }
  // ConnectToNodeSocket puts the connect error back into errno for this test. EAGAIN, a full
  // queue, means that someone does listen.
  return errno == ECONNREFUSED;
}

bool IsSocket(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

template <typename Visit>
void ForEachEntry(const std::string& directory, Visit visit) {
  DIR* entries = opendir(directory.c_str());
  if (entries == nullptr) return;
  while (const dirent* entry = readdir(entries)) visit(std::string(entry->d_name));
  closedir(entries);
}

}  // namespace

std::string RuntimeNodeDirectory() {
  // A runtime directory that is missing, or not the user's private one, is passed over.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative XDG_RUNTIME_DIR is refused too, as its meaning would change with the working
  // directory.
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
  // Without a readable working directory the relative name still points into it.
  if (getcwd(doorDirectory, sizeof doorDirectory) == nullptr) return {".quorlin", true};
  const std::string base = doorDirectory;
  // In the root directory this gives "/.quorlin" rather than "//.quorlin".
  return {(base == "/" ? "" : base) + "/.quorlin", true};
}

bool PrepareNodeDirectory(const std::string& directory, std::string& reason) {
  // An existing entry is no failure yet; the checks below decide whether it will do, and they run
  // on a fresh directory as well.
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
    // Each three-bit group becomes one octal digit, so mode 0755 is shown as "755".
    reason = directory + ": open to other users (mode " + std::to_string((status.st_mode >> 6) & 7) +
             std::to_string((status.st_mode >> 3) & 7) + std::to_string(status.st_mode & 7) + ")";
  } else {
    return true;
  }
  return false;
}

std::string NodeSocketPath(const std::string& directory, pid_t pid) {
  return directory + "/" + std::to_string(pid) + kSocketSuffix;
}

std::vector<NodeSocketFile> ListNodeSockets(const std::string& directory) {
  std::vector<NodeSocketFile> sockets;
  ForEachEntry(directory, [&](const std::string& name) {
    const pid_t pid = PidInName(name, kSocketSuffix);
    // The socket test drops plain files and links that merely bear such a name.
    if (pid > 0 && IsSocket(directory + "/" + name)) sockets.push_back({directory + "/" + name, pid});
  });
  return sockets;
}

void RemoveStaleNodeSockets(const std::string& directory) {
  ForEachEntry(directory, [&](const std::string& name) {
    const std::string path = directory + "/" + name;
    if (!IsSocket(path)) return;
    if (const pid_t pid = PidInName(name, kSocketSuffix); pid > 0) {
      // This process's own id counts as stale, since an earlier process may have had it. The
      // cleanup must therefore come before ListenOnNodeSocket, or it would remove the live socket.
      if (pid == getpid() || ProcessGone(pid) || (!RunsThisProgram(pid) && NobodyListens(path))) {
        unlink(path.c_str());
      }
    } else if (const pid_t passing = PidInName(name, kPassingSuffix); passing > 0) {
      // A half-made socket belongs to a process that is still setting it up, so it stays as long
      // as that process exists.
      if (passing == getpid() || ProcessGone(passing)) unlink(path.c_str());
    }
  });
}

int ListenOnNodeSocket(const std::string& directory, pid_t pid, std::string& reason) {
  const std::string finalPath = NodeSocketPath(directory, pid);
  const std::string passingPath = directory + "/" + std::to_string(pid) + kPassingSuffix;
  sockaddr_un address{};
  int directoryDescriptor = -1;
  if (!MakeAddress(passingPath, address, directoryDescriptor)) {
    reason = passingPath + ": path too long for a socket";
    return -1;
  }
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    reason = SystemReason("socket");
    if (directoryDescriptor >= 0) close(directoryDescriptor);
    return -1;
  }
  // bind fails on a name that exists, so a leftover from an earlier process with this id has to go
  // first.
  unlink(passingPath.c_str());
  // The mask makes the file 0600 from the moment bind creates it (0777 without 0177). It applies
  // to the whole process, so it is put back straight after.
  const mode_t previousMask = umask(0177);
  const bool bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(previousMask);
  if (directoryDescriptor >= 0) close(directoryDescriptor);
  // Listening comes before the rename: a client that finds the final name can connect at once. The
  // rename also replaces an old file of that name, and the bound socket keeps working under its
  // new one.
  if (!bound || chmod(passingPath.c_str(), 0600) != 0 || listen(listener, kBacklog) != 0 ||
      rename(passingPath.c_str(), finalPath.c_str()) != 0) {
    // The reason is taken before unlink and close, which may change errno.
    reason = SystemReason(bound ? finalPath : passingPath);
    if (bound) unlink(passingPath.c_str());
    close(listener);
    return -1;
  }
  return listener;
}

int ConnectToNodeSocket(const std::string& path, std::string& reason) {
  sockaddr_un address{};
  int directoryDescriptor = -1;
  if (!MakeAddress(path, address, directoryDescriptor)) {
    errno = ENAMETOOLONG;
    reason = SystemReason(path);
    return -1;
  }
  const int connection = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int failure = 0;
  if (connection < 0 || connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Kept at once, as the close calls below may overwrite errno; it also covers a failed socket
    // call, where connection is -1.
    failure = errno;
  }
  if (directoryDescriptor >= 0) close(directoryDescriptor);
  if (failure != 0) {
    if (connection >= 0) close(connection);
    // Restored for the reason text and for callers that tell errors apart, such as NobodyListens.
    errno = failure;
    reason = SystemReason(path);
    return -1;
  }
  return connection;
}

bool PeerIsTrusted(int connection) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  // Root is accepted beside this process's own effective user.
  return credentials.uid == geteuid() || credentials.uid == 0;
}

pid_t PeerProcess(int connection) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return 0;
  return credentials.pid;
}

}  // namespace quorlin
