// Quorlin: started by the board in the door's directory, with no arguments or with
// the options of main/options.h.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "app/flow.h"
#include "main/options.h"
#include "main/system_platform.h"
#include "platform/time/signals.h"

namespace {

int Refuse(const std::string& refusal) {
  std::fprintf(stderr, "quorlin: %s\nUsage: quorlin [OPTION]... (quorlin --help says more)\n", refusal.c_str());
  return quorlin::kExitUsage;
}

// FOSSIL_COM1 names the line of a DOOR32.SYS caller as --line does.
bool PortOneNamed() {
  const char* setting = std::getenv("FOSSIL_COM1");
  return setting && *setting;
}

}  // namespace

int main(int argc, char** argv) {
  quorlin::CommandLine commandLine = quorlin::ParseCommandLine(argc, argv);
  switch (commandLine.action) {
    case quorlin::CommandLine::Action::kRefuse: return Refuse(commandLine.refusal);
    case quorlin::CommandLine::Action::kHelp: std::fputs(quorlin::UsageText().c_str(), stdout); return 0;
    case quorlin::CommandLine::Action::kVersion: std::printf("%s\n", quorlin::kProductName); return 0;
    case quorlin::CommandLine::Action::kRun: break;
  }
  if (!commandLine.doorDirectory.empty() && chdir(commandLine.doorDirectory.c_str()) != 0) {
    return Refuse("cannot enter the door directory " + commandLine.doorDirectory + ": " + std::strerror(errno));
  }
  quorlin::InstallSignalHandlers();
  quorlin::SystemPlatform system;
  if (commandLine.line) system.lines.Override(*commandLine.line, "--line " + commandLine.lineText);
  commandLine.startup.lineNamed = commandLine.line.has_value() || PortOneNamed();
  try {
    quorlin::Door door(system.platform);
    door.UseStartupOptions(commandLine.startup);
    quorlin::LogoffMessageApp app(door);
    app.Run();
  } catch (const quorlin::ProgramEnd& end) {
    std::fflush(stdout);
    return end.exitStatus;
  } catch (const std::exception& failure) {
    // Unwound all the same, so the line and the terminal are given back.
    std::fprintf(stderr, "quorlin: %s\n", failure.what());
    return quorlin::kExitInternalFailure;
  }
  return 0;
}
