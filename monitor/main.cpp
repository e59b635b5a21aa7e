// quorlin-monitor: lists the nodes whose doors are running, and watches one of them
// with the sysop's keys.
#include <langinfo.h>
#include <pwd.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/node_list.h"
#include "monitor/session.h"
#include "platform/time/clock.h"
#include "platform/time/signals.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The wait is per door and the doors are asked one after another, so three that take the question
// but stay silent cost about 1.5 seconds.
constexpr int kAnswerMs = 500;

constexpr char kUsage[] =
    "usage: quorlin-monitor [-d DOOR_DIRECTORY]... [NODE]\n"
    "Without NODE, lists the nodes whose doors are running.\n"
    "With NODE (the board's node number, a pid as listed, a door directory or its\n"
    "last part), shows that node's screen and takes the sysop keys: F7 chat,\n"
    "cursor up and down for time, F10 back to the board. Ctrl-] detaches; the door\n"
    "goes on. Where doors share the name, they are listed and one is picked by pid.\n"
    "Without -d, every running door is found; with -d, only the doors running in\n"
    "those door directories.\n";

// Who the sysop is, for a second monitor that finds the node held.
std::string MonitorName() {
  // The effective user's login name, or a text such as "uid 1000" when the user database has no
  // entry, followed by the terminal when standard input is one: "sysop on /dev/pts/2".
  const passwd* user = getpwuid(geteuid());
  std::string name = user != nullptr ? user->pw_name : "uid " + std::to_string(geteuid());
  if (const char* terminal = ttyname(STDIN_FILENO)) name += std::string(" on ") + terminal;
  return name;
}

// The sysop's terminal takes UTF-8, as its locale says: names show as their glyphs.
bool TerminalTakesUtf8() {
  // Without this call the program stays in the "C" locale, and nl_langinfo would not report the
  // terminal's UTF-8.
  setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// Finding no node is an ordinary answer, with exit status 0. When directories were named, the
// message repeats them, so that a mistyped -d shows.
int ListNodes(quorlin::Clock& clock, const std::vector<quorlin::RunningDoor>& doors,
              const std::vector<std::string>& doorDirectories) {
  const std::vector<quorlin::RunningNode> nodes = quorlin::FindRunningNodes(clock, doors, kAnswerMs);
  if (nodes.empty() && doorDirectories.empty()) {
    std::puts("No node is running a door.");
    return 0;
  }
  if (nodes.empty()) {
    std::string looked;
    for (const std::string& directory : doorDirectories) looked += "\n  " + directory;
    std::printf("No node is running a door. Looked in:%s\n", looked.c_str());
    return 0;
  }
  std::fputs(quorlin::NodeTable(nodes, TerminalTakesUtf8()).c_str(), stdout);
  return 0;
}

// Doors that one name fits (two claim the same node number, or share a door
// directory): the sysop is shown them and picks one by its pid; nullptr when none was.
const quorlin::RunningNode* ChooseByPid(const std::vector<const quorlin::RunningNode*>& matches,
                                        const std::string& name) {
  // NodeTable takes nodes by value in a vector, hence the copies. The pointer returned below comes
  // from matches instead, because listed is gone when this function ends.
  std::vector<quorlin::RunningNode> listed;
  for (const quorlin::RunningNode* match : matches) listed.push_back(*match);
  std::printf("%zu doors answer to \"%s\":\n%sWatch which pid? ", matches.size(), name.c_str(),
              quorlin::NodeTable(listed, TerminalTakesUtf8()).c_str());
  // The prompt ends without a newline, so it could otherwise stay in the buffer while fgets waits.
  std::fflush(stdout);
  char answer[64];
  // End of input counts as picking none; the newline keeps the shell's prompt off the question's
  // line.
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::fputs("\n", stdout);
    return nullptr;
  }
  std::string pid = answer;
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  while (!pid.empty() && pid.front() == ' ') pid.erase(0, 1);
  // The answer is compared as text with the pids just listed, so "0123" does not pick pid 123, and
  // the pid of a door outside the list is refused.
  for (const quorlin::RunningNode* match : matches) {
    if (std::to_string(match->pid) == pid) return match;
  }
  if (!pid.empty()) std::fprintf(stderr, "quorlin-monitor: %s is not the pid of one of them\n", pid.c_str());
  return nullptr;
}

// Finds the nodes, narrows them to one by name and hands it to WatchNode. The nodes vector has to
// stay unchanged until the session ends, since matches and chosen point into it.
int WatchNamedNode(quorlin::Clock& clock, const std::vector<quorlin::RunningDoor>& doors, const std::string& name) {
  // Tested before the doors are asked, so a monitor run from a script or a pipe fails at once.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("quorlin-monitor: watching a node needs a terminal on standard input and output\n", stderr);
    return kExitFailure;
  }
  const std::vector<quorlin::RunningNode> nodes = quorlin::FindRunningNodes(clock, doors, kAnswerMs);
  const std::vector<const quorlin::RunningNode*> matches = quorlin::MatchNodes(nodes, name);
  if (matches.empty()) {
    std::fprintf(stderr, "quorlin-monitor: no node matches \"%s\"\n", name.c_str());
    return kExitFailure;
  }
  const quorlin::RunningNode* chosen = matches.size() == 1 ? matches.front() : ChooseByPid(matches, name);
  if (chosen == nullptr) return kExitFailure;
  const quorlin::SessionOutcome outcome = quorlin::WatchNode(clock, *chosen, MonitorName());
  // A detach and a door that ends are normal ends of a session: their text goes to standard output
  // with status 0. The other ends go to standard error under the program's name, with status 1.
  const bool fine = outcome.end == quorlin::SessionEnd::kDetached || outcome.end == quorlin::SessionEnd::kDoorEnded;
  std::fprintf(fine ? stdout : stderr, "%s%s\n", fine ? "" : "quorlin-monitor: ", outcome.text.c_str());
  return fine ? 0 : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the first wait, because the session's loops look for a pending signal to know
  // when to stop.
  quorlin::InstallSignalHandlers();
  std::vector<std::string> doorDirectories;
  std::string node;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument == "-h" || argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // -d may be repeated and takes the next argument whatever it looks like. A -d at the end has
    // no value, falls through to the next test because of its dash, and gets the usage text with
    // status 2, as does a second NODE.
    if (argument == "-d" && index + 1 < argc) {
      doorDirectories.push_back(argv[++index]);
    } else if (argument.empty() || argument[0] == '-' || !node.empty()) {
      std::fputs(kUsage, stderr);
      return kExitUsage;
    } else {
      node = argument;
    }
  }
  // Narrowed before the doors are contacted, so those outside the named directories are not asked
  // and cost no waiting time.
  const std::vector<quorlin::RunningDoor> doors = quorlin::DoorsInDirectories(quorlin::RunningDoors(), doorDirectories);
  quorlin::SystemClock clock;
  return node.empty() ? ListNodes(clock, doors, doorDirectories) : WatchNamedNode(clock, doors, node);
}
