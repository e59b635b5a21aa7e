#pragma once
// A whole call of the application over the test doubles, in one door directory
// kept for the fuzzer's run and emptied before each call.
#include <filesystem>
#include <functional>
#include <string>

#include "app/flow.h"
#include "doubles/scripted_call.h"
#include "fuzz/fuzz_check.h"

namespace quorlin::fuzz {

// Made the current directory on first use (so corpus paths must be absolute).
inline const testing::DoorDirectory& Directory() {
  static const testing::DoorDirectory directory;
  return directory;
}

// Each call starts from the control file and the drop file alone.
inline void PrepareDirectory(const std::string& dropFile) {
  const testing::DoorDirectory& directory = Directory();
  for (const auto& entry : std::filesystem::directory_iterator(directory.Path())) {
    std::filesystem::remove_all(entry.path());
  }
  directory.WriteControlFile(testing::DoorDirectory::DefaultControlLines());
  directory.Write("DORINFO1.DEF", dropFile);
}

inline bool FileHolds(const std::string& name, const std::string& text) {
  return Directory().Read(name).find(text) != std::string::npos;
}

// Runs the application to its end with the script that arrange writes; returns the exit status.
inline int RunCall(const std::function<void(testing::Script&)>& arrange) {
  testing::FakeServices services;
  arrange(services.script);

  Door door(services.platform);
  LogoffMessageApp app(door);
  int status = -1;
  try {
    app.Run();
  } catch (const ProgramEnd& end) {
    status = end.exitStatus;
  }
  const LocalScreen& screen = door.Screen();
  Require(screen.CursorRow() >= 1 && screen.CursorRow() <= LocalScreen::kRows &&
              screen.CursorColumn() >= 1 && screen.CursorColumn() <= LocalScreen::kColumns,
          "the cursor left the screen");
  return status;
}

}  // namespace quorlin::fuzz
