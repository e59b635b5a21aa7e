#pragma once
// A real terminal for the tests: a program run in a tmux pane of 25 rows, wider
// than the screen's 80 columns, typed at with send-keys and read with capture-pane.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Each row without the blanks that capture-pane -J keeps at its end.
inline std::string WithoutTrailingBlanks(const std::string& pane) {
  std::string rows;
  size_t start = 0;
  while (start < pane.size()) {
    size_t end = pane.find('\n', start);
    if (end == std::string::npos) end = pane.size();
    size_t last = end;
    while (last > start && pane[last - 1] == ' ') --last;
    rows.append(pane, start, last - start);
    if (end < pane.size()) rows += '\n';
    start = end + 1;
  }
  return rows;
}

// The processes a process started that still run (none when it has ended).
inline std::string ChildrenOf(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::string listed;
  std::getline(children, listed);
  return listed;
}

class TmuxSession {
 public:
  // The pane's size. A screen of 80 columns never reaches the pane's last column,
  // so its rows are never joined when the pane is read unwrapped, and the lines
  // a shell prints beside it (paths of a long checkout) are read whole.
  static constexpr int kColumns = 200;
  static constexpr int kRows = 25;

  // Each session has a server of its own: one that a test starts right after the
  // last one's kill-server would otherwise meet that server still going away.
  TmuxSession(const std::string& command, const std::string& name)
      : socket_("quorlin-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(sessions_++)) {
    RunCommand(Tmux() + " new-session -d -x " + std::to_string(kColumns) + " -y " + std::to_string(kRows) + " " +
               ShellQuoted(command));
  }
  ~TmuxSession() { RunCommand(Tmux() + " kill-server 2>/dev/null"); }
  static bool Available() { return RunCommand("command -v tmux").find("tmux") != std::string::npos; }

  // The pane as its program wrote it: each row a line wrapped was cut into joined
  // again, so that a text is found wherever the pane broke it.
  std::string Pane() { return WithoutTrailingBlanks(RunCommand(Tmux() + " capture-pane -p -J -t 0")); }
  // The pane with its colours, as escape sequences.
  std::string ColouredPane() { return WithoutTrailingBlanks(RunCommand(Tmux() + " capture-pane -e -p -J -t 0")); }
  // The pane with all that scrolled off it.
  std::string History() { return WithoutTrailingBlanks(RunCommand(Tmux() + " capture-pane -p -J -S - -t 0")); }
  // The rows lose their trailing blanks, so the text is looked for without its own.
  bool WaitFor(std::string text, int timeoutMs = kHungTestMs) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return Eventually([&] { return Pane().find(text) != std::string::npos; }, timeoutMs);
  }
  // Waits until the pane shows one of the texts, asked for again at each look.
  bool WaitForOneOf(const std::function<std::vector<std::string>()>& texts, int timeoutMs = kHungTestMs) {
    return Eventually([&] {
      const std::string pane = Pane();
      for (std::string text : texts()) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (pane.find(text) != std::string::npos) return true;
      }
      return false;
    }, timeoutMs);
  }
  // The shell tmux runs the command in.
  pid_t PanePid() {
    const std::string pid = RunCommand(Tmux() + " display-message -p -t 0 '#{pane_pid}'");
    return pid_t(std::atol(pid.c_str()));
  }
  // The program the pane's shell runs now (the first command of the pane's line);
  // -1 when it runs none.
  pid_t PaneProgram() {
    const std::string children = ChildrenOf(PanePid());
    return children.empty() ? -1 : pid_t(std::atol(children.c_str()));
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
  // Back to the size the pane began with.
  void ResizeBack() { Resize(kColumns, kRows); }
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
