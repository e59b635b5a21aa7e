#pragma once
// What the system says of another process, for tests that wait for its state.
#include <sys/types.h>

#include <cstdio>
#include <string>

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

}  // namespace quorlin::testing
