#pragma once
// Another process that holds a file locked (a classic fcntl lock, which names its
// process) until the test ends it, as an editor or a stopped node would.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace quorlin::testing {

class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const int file = open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (fcntl(file, F_SETLK, &lock) != 0) _exit(1);
      [[maybe_unused]] const ssize_t told = write(ready[1], "x", 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte;
    locked_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  // True once the lock is held.
  bool Locked() const { return locked_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

}  // namespace quorlin::testing
