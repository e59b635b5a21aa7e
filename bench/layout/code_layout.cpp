// Writes the door's code layout: a linker script fragment that gathers the code a
// node runs from its start until it waits for its caller's keys, and for each key,
// into one block at the front of the program, and puts the read-only data after the
// unwinding tables. A waiting node then maps only those pages of the program: the
// kernel maps the pages around each one it touches, so code that waits for the save,
// the sysop's keys or the end of the call is kept away from that block. The code of
// a key comes first in it, side by side: between two keys other programs have run,
// and a key that reads its code from a few lines and pages finds it sooner.
//
// quorlin_code_layout DOOR LINK_MAP OUTPUT traces a call to DOOR under callgrind (the
// start, a few keys) and writes OUTPUT; scripts/code-layout.sh runs it on a Release
// build and writes main/code_layout.ld.
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "layout/callgrind_addresses.h"
#include "layout/link_map.h"

namespace quorlin::bench {
namespace {

// Valgrind is slow: the door's start takes seconds under it.
constexpr int kTracedStartMs = 60000;
const std::string kTypedKeys = "Layout\b\b";
constexpr int kPauseBeforeKeysMs = 100;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool RunAndWait(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool DumpProfile(pid_t traced) { return RunAndWait({"callgrind_control", "--dump", std::to_string(traced)}); }

// The profiles of a call, each dumped while the door waits for a key: its start and
// greeting, the first key (which also does the work put off until the call is under
// way, such as the monitor's socket), then a few keys echoed.
struct TracedCall {
  std::string start, firstKey, keys;
};

TracedCall TraceWaitingDoor(const std::string& door, const std::string& profilePath) {
  DoorFolder folder;
  CallerLine line(LineKind::kStdioSocketpair);
  DoorProcess process({"traced", door, false}, folder.Path(), line, false,
                      {"/usr/bin/valgrind", "--tool=callgrind", "--dump-instr=yes", "-q", "--callgrind-out-file=" + profilePath});
  if (!process.ReadUntil(kFirstPrompt, kTracedStartMs)) return {};
  // The first key after a pause, as a caller's, finds the door asleep; the rest follow.
  SleepMs(kPauseBeforeKeysMs);
  if (!DumpProfile(process.Pid())) return {};
  process.Key(kTypedKeys[0], EchoOf(kTypedKeys[0]));
  if (!DumpProfile(process.Pid())) return {};
  for (const char key : kTypedKeys.substr(1)) process.Key(key, EchoOf(key));
  if (!DumpProfile(process.Pid())) return {};
  line.HangUp();
  process.Finish(kTracedStartMs);
  return {ReadFile(profilePath + ".1"), ReadFile(profilePath + ".2"), ReadFile(profilePath + ".3")};
}

// The door's own functions are named by their qualified name alone, so that a
// change of their parameters keeps them in the block: ".text._ZN7quorlin9KeyReader6GetKey*"
// for every GetKey of the key reader (a constructor or destructor keeps its kind, C2
// or D2). Other names (the library's templates) are kept whole.
std::string SectionPattern(const std::string& section) {
  const std::string prefix = ".text._ZN";
  if (!section.starts_with(prefix)) return section;
  size_t at = prefix.size();
  if (at < section.size() && section[at] == 'K') ++at;  // a const member function
  const size_t names = at;
  while (at < section.size() && std::isdigit(static_cast<unsigned char>(section[at]))) {
    size_t length = 0;
    while (at < section.size() && std::isdigit(static_cast<unsigned char>(section[at]))) {
      length = length * 10 + size_t(section[at++] - '0');
    }
    at += length;
  }
  if (at >= section.size() || !section.substr(names).starts_with("7quorlin")) return section;
  const bool constructorOrDestructor = (section[at] == 'C' || section[at] == 'D') && at + 1 < section.size() &&
                                       std::isdigit(static_cast<unsigned char>(section[at + 1]));
  return section.substr(0, constructorOrDestructor ? at + 2 : at) + "*";
}

// The object of a section as a linker script names it: "*:key_reader.cpp.o" for a
// member of an archive, "*/main.cpp.o" for an object file of its own.
std::string ObjectPattern(const std::string& object) {
  const size_t open = object.rfind('(');
  if (open != std::string::npos && object.back() == ')') {
    return "*:" + object.substr(open + 1, object.size() - open - 2);
  }
  return "*/" + object.substr(object.rfind('/') + 1);
}

// What the script lists for the code sections that ran, in the order of the link,
// each once. A name that many objects have (a library function's local copy) is
// listed with the objects where it ran, so that the other copies stay out.
std::vector<std::string> SectionsThatRan(const std::vector<InputSection>& sections, const std::set<uint64_t>& ran) {
  std::set<const InputSection*> hit;
  for (const uint64_t address : ran) {
    if (const InputSection* section = SectionAt(sections, address)) hit.insert(section);
  }
  std::map<std::string, int> copies;
  for (const InputSection& section : sections) ++copies[section.name];
  std::vector<std::string> listed;
  std::set<std::string> seen;
  for (const InputSection& section : sections) {
    // Plain .text (the start files', the unwinder's) is one name for many objects:
    // listed with its object, as a library function's local copy is.
    if (!hit.contains(&section)) continue;
    const std::string pattern = SectionPattern(section.name);
    const std::string line = copies[section.name] > 1 && pattern == section.name
                                 ? ObjectPattern(section.object) + "(" + pattern + ")"
                                 : "*(" + pattern + ")";
    if (seen.insert(line).second) listed.push_back(line);
  }
  return listed;
}

std::string LayoutScript(const std::vector<std::string>& sections) {
  std::string script =
      "/* The code a node runs for each key, then the rest of what it runs until it\n"
      "   waits for its caller's keys, in one block of its own, and the read-only data\n"
      "   after the unwinding tables.\n"
      "   Written by scripts/code-layout.sh from a traced call: run it again when the\n"
      "   bench shows a waiting node's pages grow. A name that no longer exists matches\n"
      "   nothing; new code lands after the block. */\n"
      "SECTIONS\n{\n  .text.waiting : ALIGN(0x10000)\n  {\n";
  for (const std::string& line : sections) script += "    " + line + "\n";
  script +=
      "  }\n}\nINSERT BEFORE .text;\n\n"
      "SECTIONS\n{\n  .rodata.data : ALIGN(0x10000)\n  {\n    *(.rodata .rodata.* .gnu.linkonce.r.*)\n  }\n}\n"
      "INSERT AFTER .gcc_except_table;\n";
  return script;
}

}  // namespace
}  // namespace quorlin::bench

int main(int argc, char** argv) {
  using namespace quorlin::bench;
  if (argc != 4) {
    std::fprintf(stderr, "usage: quorlin_code_layout DOOR LINK_MAP OUTPUT\n");
    return 64;
  }
  const std::string door = argv[1], output = argv[3];
  const std::vector<InputSection> sections = CodeSections(ReadFile(argv[2]));
  if (sections.empty()) {
    std::fprintf(stderr, "quorlin_code_layout: no code sections in the link map %s\n", argv[2]);
    return 1;
  }
  const TraceFile profile;
  const TracedCall trace = TraceWaitingDoor(door, profile.Path());
  for (const char* dump : {".1", ".2", ".3"}) unlink((profile.Path() + dump).c_str());
  const std::string doorName = door.substr(door.rfind('/') + 1);
  std::set<uint64_t> startRan = ExecutedAddresses(trace.start, "/" + doorName);
  startRan.merge(ExecutedAddresses(trace.firstKey, "/" + doorName));
  const std::set<uint64_t> keysRan = ExecutedAddresses(trace.keys, "/" + doorName);
  if (startRan.empty() || keysRan.empty()) {
    std::fprintf(stderr, "quorlin_code_layout: the traced call gave no profile of %s\n", door.c_str());
    return 1;
  }
  // The code of a key first, side by side, then the rest of the start and the first
  // key: a key that finds the caches cold touches as few lines and pages of code as it can.
  std::vector<std::string> hot = SectionsThatRan(sections, keysRan);
  const std::set<std::string> keyLines(hot.begin(), hot.end());
  for (const std::string& line : SectionsThatRan(sections, startRan)) {
    if (!keyLines.contains(line)) hot.push_back(line);
  }
  std::ofstream out(output, std::ios::binary);
  out << LayoutScript(hot);
  if (!out.flush()) {
    std::fprintf(stderr, "quorlin_code_layout: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("%s: %zu patterns for the code that ran, of %zu code sections\n", output.c_str(), hot.size(),
              sections.size());
  return 0;
}
