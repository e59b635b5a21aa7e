#pragma once
// Runs a check in a child process that has become another user (nobody), as a
// second account on the machine would. Only root can change user; the tests that
// need one skip otherwise.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace quorlin::testing {

constexpr uid_t kOtherUser = 65534;

inline bool CanBecomeOtherUser() { return geteuid() == 0; }

// The check's result in the child (its exit status: 0 for true), or false when the
// child could not become the other user.
inline bool AsOtherUser(const std::function<bool()>& check) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(3);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quorlin::testing
