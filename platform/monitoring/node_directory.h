#pragma once
// Where a node's socket lives: the user's runtime directory, else the door
// directory's ".quorlin", always a directory that only its own user may enter.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"

namespace quorlin {

struct NodeSocketPlace {
  std::string directory;
  // The door directory's own place is removed by the last door to leave it.
  bool removeWhenEmpty = false;
};

// "quorlin" in the user's runtime directory ($XDG_RUNTIME_DIR, else /run/user/UID;
// either only when it is the user's own, closed to others); "" when there is none.
std::string RuntimeNodeDirectory();
// The runtime place, else ".quorlin" in the door directory (the working directory).
NodeSocketPlace ChooseNodeSocketPlace();

// Makes the directory (mode 0700), or checks the one there: a real directory of
// the user's own that no one else may enter. False with the reason otherwise.
bool PrepareNodeDirectory(const std::string& directory, std::string& reason);
// The owner of a directory this process may trust node sockets in: a real,
// private directory (no symlink, closed to others) of its own user, or of any user
// when it runs as root; nullopt otherwise.
std::optional<uid_t> TrustedDirectoryOwner(const std::string& directory);
// Removes the directory when it is empty and no door is making its socket there.
void RemoveNodeDirectoryIfUnused(const std::string& directory);

// A directory closed to every other user.
bool IsPrivateDirectory(const struct stat& status);
// The directory itself, never a symbolic link in its place.
UniqueFd OpenNodeDirectory(const std::string& directory);
// The directory open and locked (LOCK_SH while a socket is made, LOCK_EX to remove
// it), checked to be the private directory of this user that its path still names.
// While another door holds the lock, tries again for up to patienceMs.
UniqueFd OpenLockedNodeDirectory(const std::string& directory, int lock, std::string& reason,
                                 int64_t patienceMs = 0);

}  // namespace quorlin
