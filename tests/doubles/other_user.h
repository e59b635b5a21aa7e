#pragma once
// Runs a check in a child process that has become another user (nobody), as a
// second account on the machine would. Only root can change user; the tests that
// need one skip otherwise.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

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

// What the check says as a user that file modes bind: the other user when the tests
// run as root (who passes every mode), this user otherwise. "" when the child could
// not become the other user.
inline std::string AsUserBoundByModes(const std::function<std::string()>& check) {
  if (!CanBecomeOtherUser()) return check();
  int said[2];
  if (pipe(said) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    close(said[0]);
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(3);
    const std::string text = check();
    [[maybe_unused]] ssize_t written = write(said[1], text.data(), text.size());
    _exit(0);
  }
  close(said[1]);
  std::string text;
  char block[512];
  for (ssize_t count; (count = read(said[0], block, sizeof block)) > 0;) text.append(block, size_t(count));
  close(said[0]);
  waitpid(child, nullptr, 0);
  return text;
}

// Gives the path to the other user when the tests run as root, so that its modes
// alone say what that user may do there.
inline void GiveToOtherUser(const std::string& path) {
  if (!CanBecomeOtherUser()) return;
  [[maybe_unused]] const int changed = lchown(path.c_str(), kOtherUser, kOtherUser);
}

}  // namespace quorlin::testing
