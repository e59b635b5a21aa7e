// dsz: stands in for the DOS file sender, so that the door's command line
// "dsz sz FILE..." sends the files with ZModem through lrzsz's sender. Standard
// input and output are the caller's line and are handed to the sender untouched.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/dos_path.h"

namespace {

constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotRun = 126;
constexpr int kExitNoSender = 127;

// Binary, so the bytes arrive as they are; every control character escaped, so a
// line that eats XON/XOFF, ^X or CR NUL cannot break the transfer; quiet, so no
// progress report is drawn over the sysop's screen.
const std::vector<std::string> kSenderOptions = {"-b", "-e", "-q", "--"};

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  return IsRegularFile(path) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const size_t colon = rest.find(':');
    std::string directory(rest.substr(0, colon));
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// lrzsz installs its sender as sz on Debian and as lsz elsewhere.
std::optional<std::string> FindSender() {
  for (const char* name : {"sz", "lsz"}) {
    if (auto found = FindOnPath(name)) return found;
  }
  for (const char* path : {"/usr/bin/sz", "/usr/bin/lsz"}) {
    if (IsExecutableFile(path)) return std::string(path);
  }
  return std::nullopt;
}

// The files as they are named here; empty, after reporting each one, if any is missing.
std::vector<std::string> ResolveFiles(int count, char** names) {
  std::vector<std::string> resolved;
  bool allFound = true;
  for (int i = 0; i < count; ++i) {
    std::string path = quorlin::ResolveDosPath(names[i]);
    if (IsRegularFile(path)) {
      resolved.push_back(std::move(path));
    } else {
      std::fprintf(stderr, "dsz: %s: file not found\n", names[i]);
      allFound = false;
    }
  }
  if (!allFound) resolved.clear();
  return resolved;
}

// The sender ends when the program that started it ends: the door's command line
// runs through a shell, which the kernel kills with the door, and a sender left
// behind would hold the caller's line. False when that program is gone already.
bool EndWithParent() {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  return getppid() == parent;
}

[[noreturn]] void ExecSender(const std::string& sender, const std::vector<std::string>& files) {
  std::vector<std::string> arguments{sender};
  arguments.insert(arguments.end(), kSenderOptions.begin(), kSenderOptions.end());
  arguments.insert(arguments.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(sender.c_str(), argv.data());
  std::fprintf(stderr, "dsz: cannot run %s: %s\n", sender.c_str(), std::strerror(errno));
  std::exit(kExitCannotRun);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string_view(argv[1]) != "sz") {
    std::fprintf(stderr, "usage: dsz sz FILE...\n");
    return kExitUsage;
  }
  const std::vector<std::string> files = ResolveFiles(argc - 2, argv + 2);
  if (files.empty()) return kExitNotFound;
  const std::optional<std::string> sender = FindSender();
  if (!sender) {
    std::fprintf(stderr, "dsz: no ZModem sender found (install lrzsz: sz or lsz)\n");
    return kExitNoSender;
  }
  if (!EndWithParent()) return kExitCannotRun;
  ExecSender(*sender, files);
}
