// Quorlin: started by the board in the door's directory, with no arguments.
#include <cstdio>
#include <exception>
#include <memory>

#include "app/flow.h"
#include "main/system_platform.h"
#include "platform/time/signals.h"

int main() {
  quorlin::InstallSignalHandlers();
  quorlin::SystemPlatform system;
  try {
    quorlin::Door door(system.platform);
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
