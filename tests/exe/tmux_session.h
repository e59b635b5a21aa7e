#pragma once
// A real terminal for the tests: a program run in a tmux pane of 80 x 25, typed at
// with send-keys and read with capture-pane.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "doubles/eventually.h"

namespace quorlin::testing {

inline std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char block[4096];
  size_t count;
  while ((count = fread(block, 1, sizeof block, pipe)) > 0) output.append(block, count);
  pclose(pipe);
  return output;
}

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class TmuxSession {
 public:
  // Each session has a server of its own: one that a test starts right after the
  // last one's kill-server would otherwise meet that server still going away.
  TmuxSession(const std::string& command, const std::string& name)
      : socket_("quorlin-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(sessions_++)) {
    RunCommand(Tmux() + " new-session -d -x 80 -y 25 " + ShellQuoted(command));
  }
  ~TmuxSession() { RunCommand(Tmux() + " kill-server 2>/dev/null"); }
  static bool Available() { return RunCommand("command -v tmux").find("tmux") != std::string::npos; }

  std::string Pane() { return RunCommand(Tmux() + " capture-pane -p -t 0"); }
  // The pane with each row the program's text wrapped joined to the next, so that
  // a line longer than the pane is read whole wherever it broke.
  std::string Unwrapped() { return RunCommand(Tmux() + " capture-pane -p -J -t 0"); }
  // The pane with its colours, as escape sequences.
  std::string ColouredPane() { return RunCommand(Tmux() + " capture-pane -e -p -t 0"); }
  // The pane with all that scrolled off it.
  std::string History() { return RunCommand(Tmux() + " capture-pane -p -S - -t 0"); }
  // The pane's rows lose their trailing blanks, so the text is looked for without its own.
  bool WaitFor(std::string text, int timeoutMs = 5000) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return Eventually([&] { return Pane().find(text) != std::string::npos; }, timeoutMs);
  }
  // The pane's terminal device, for a program the test starts on it.
  std::string PaneTty() {
    std::string tty = RunCommand(Tmux() + " display-message -p -t 0 '#{pane_tty}'");
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    return tty;
  }
  // True while the program in the pane reads its terminal by lines, false when it
  // takes each key as typed.
  bool ReadsByLines() {
    const std::string tty = PaneTty();
    const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios modes{};
    const bool known = fd >= 0 && tcgetattr(fd, &modes) == 0;
    if (fd >= 0) close(fd);
    return !known || (modes.c_lflag & ICANON) != 0;
  }
  // The terminal's size changes as a sysop's window does.
  void Resize(int columns, int rows) {
    RunCommand(Tmux() + " resize-window -t 0 -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  // Text typed as it stands.
  void Literal(const std::string& keys) { RunCommand(Tmux() + " send-keys -t 0 -l " + ShellQuoted(keys)); }
  // Keys by tmux's names, several separated by blanks ("Up", "F7", "M-d", "Enter").
  void Keys(const std::string& names) { RunCommand(Tmux() + " send-keys -t 0 " + names); }

 private:
  std::string Tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }
  std::string socket_;
  static inline int sessions_ = 0;
};

}  // namespace quorlin::testing
