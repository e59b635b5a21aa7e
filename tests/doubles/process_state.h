#pragma once
// What the system says of another process, for tests that wait for its state.
#include <sys/types.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace quorlin::testing {

// The state letter of /proc/PID/stat ('R', 'S', 'Z', ...); '?' once there is no such process.
inline char ProcessState(pid_t pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!stat) return '?';
  char text[512] = {};
  const std::size_t length = std::fread(text, 1, sizeof text - 1, stat);
  std::fclose(stat);
  const std::string line(text, length);
  const std::size_t name = line.rfind(')');
  return name == std::string::npos || name + 2 >= line.size() ? '?' : line[name + 2];
}

// True once the process has ended: gone, or a zombie nobody has reaped yet.
inline bool ProcessEnded(pid_t pid) {
  const char state = ProcessState(pid);
  return state == '?' || state == 'Z' || state == 'X';
}

// The children of a process, as the system lists them.
inline std::vector<pid_t> ChildPids(pid_t pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

// The command name of a process ("sz"); empty once it is gone.
inline std::string CommandOf(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace quorlin::testing
