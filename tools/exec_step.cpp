// quorlin-exec: the first step of every program the door runs, between the door's
// spawn and the program itself, for what a spawn cannot do in the child:
//   - the program is killed when the door dies, however the door dies;
//   - it takes the terminal's foreground when the door handed it over, before it
//     runs, so that a shell with job control finds itself in the foreground;
//   - a program that cannot be run is reported to the door on descriptor 3, which
//     closes by itself once the program runs.
//
//   quorlin-exec DOOR_PID FOREGROUND PROGRAM [ARGUMENT]...
//
// FOREGROUND is 1 when standard input is the door's terminal and the child's process
// group is to be its foreground group, else 0. PROGRAM is looked up on the PATH when
// it holds no slash.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int kReportDescriptor = 3;
constexpr int kExitUsage = 2;
constexpr int kExitDoorGone = 125;
constexpr int kExitCannotRun = 127;

// The child is in a group of its own, not yet the foreground one: without SIGTTOU
// held back, taking the foreground would stop it.
void TakeForeground() {
  sigset_t terminalOutput, before;
  sigemptyset(&terminalOutput);
  sigaddset(&terminalOutput, SIGTTOU);
  sigprocmask(SIG_BLOCK, &terminalOutput, &before);
  tcsetpgrp(STDIN_FILENO, getpgrp());
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: quorlin-exec DOOR_PID FOREGROUND PROGRAM [ARGUMENT]...\n");
    return kExitUsage;
  }
  const long door = std::strtol(argv[1], nullptr, 10);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The door may have died before the line above: then nobody would send the signal.
  if (getppid() != door) _exit(kExitDoorGone);
  if (std::string_view(argv[2]) == "1") TakeForeground();
  fcntl(kReportDescriptor, F_SETFD, FD_CLOEXEC);
  execvp(argv[3], argv + 3);
  const int error = errno;
  [[maybe_unused]] const ssize_t reported = write(kReportDescriptor, &error, sizeof error);
  _exit(kExitCannotRun);
}
