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
#include "door/call_record.h"
#include "main/options.h"
#include "main/system_platform.h"
#include "platform/line/serial_line.h"
#include "platform/logging/system_log.h"
#include "platform/time/signals.h"

namespace {

// A refused start is a start-up failure as any other: it leaves its line in the system
// log. Standard error that may be the caller's line (a board's pty or a listener's
// socket on every descriptor) is left alone: the record alone tells it then.
// The record names the node the command line gave, when it got that far.
int Refuse(const std::string& refusal, int16_t node = 0) {
  if (!quorlin::StandardErrorIsStdioTerminalOrSocket()) {
    std::fprintf(stderr, "quorlin: %s\nUsage: quorlin [OPTION]... (quorlin --help says more)\n", refusal.c_str());
  }
  quorlin::SystemSyslog systemLog;
  systemLog.Record(quorlin::SystemLog::Severity::kError,
                   quorlin::CallRecordLine(quorlin::RefusedStartRecord(refusal, quorlin::kExitUsage, node)));
  return quorlin::kExitUsage;
}

// A --line that names a file which is no line (looked at in the door directory, where
// the line is opened): refused before anything is written to it.
std::string LineRefusal(const quorlin::CommandLine& commandLine) {
  if (!commandLine.line || commandLine.line->kind != quorlin::LineAddress::Kind::kDevice) return "";
  const std::string refusal = quorlin::NotALineDevice(commandLine.line->path);
  return refusal.empty() ? "" : "--line " + commandLine.lineText + ": " + refusal;
}

[[noreturn]] void EndProcess(int exitStatus) {
  std::fflush(stdout);
  std::exit(exitStatus);
}

// FOSSIL_COM1 names the line of a DOOR32.SYS caller as --line does.
bool PortOneNamed() {
  const char* setting = std::getenv("FOSSIL_COM1");
  return setting && *setting;
}

}  // namespace

int main(int argc, char** argv) {
  // The handlers are set at the first wait, after the greeting has gone out.
  quorlin::HoldSignalsUntilFirstWait();
  quorlin::CommandLine commandLine = quorlin::ParseCommandLine(argc, argv);
  switch (commandLine.action) {
    case quorlin::CommandLine::Action::kRefuse: return Refuse(commandLine.refusal);
    case quorlin::CommandLine::Action::kHelp: std::fputs(quorlin::UsageText().c_str(), stdout); return 0;
    case quorlin::CommandLine::Action::kVersion: std::printf("%s\n", quorlin::kProductName); return 0;
    case quorlin::CommandLine::Action::kRun: break;
  }
  if (!commandLine.doorDirectory.empty() && chdir(commandLine.doorDirectory.c_str()) != 0) {
    return Refuse("cannot enter the door directory " + commandLine.doorDirectory + ": " + std::strerror(errno),
                  commandLine.startup.node);
  }
  if (const std::string refusal = LineRefusal(commandLine); !refusal.empty()) {
    return Refuse(refusal, commandLine.startup.node);
  }
  quorlin::SystemPlatform system;
  if (commandLine.headless) system.consoles.RunWithoutLocalScreen();
  if (commandLine.line) system.lines.Override(*commandLine.line, "--line " + commandLine.lineText);
  commandLine.startup.lineNamed = commandLine.line.has_value() || PortOneNamed();
  commandLine.startup.lineOption = commandLine.line.has_value();
  try {
    quorlin::Door door(system.platform);
    // The call's end has given back the line and the terminal and sent the record:
    // what is left (memory, descriptors, locks) the system takes back at exit, faster
    // than the stack would unwind to here.
    door.SetProgramEnder(EndProcess);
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
