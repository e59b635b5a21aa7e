#pragma once
// Ready-made routines for door programs: paging the sysop and showing a text file.
#include <cstdint>
#include <string>

#include "door/door_control.h"
#include "door/door_state.h"
#include "door/key_reader.h"
#include "door/screen_writer.h"
#include "door/sysop_keys.h"

namespace quorlin {

class DoorExtras {
 public:
  DoorExtras(const DoorState& state, ScreenWriter& writer, KeyReader& keys, SysopKeys& sysopKeys,
             DoorControl& control)
      : state_(state), writer_(writer), keys_(keys), sysopKeys_(sysopKeys), control_(control) {}

  // Rings for the sysop five times; only the sysop's keyboard answers, with a chat
  // (space bar) or a refusal (Escape).
  void PageSysop();
  // The file on both screens; paged stops every 22 lines for a key, stoppable lets
  // the sysop's S end it. A file larger than kMostShownFileBytes is not shown.
  static constexpr size_t kMostShownFileBytes = 1024 * 1024;
  void ShowTextFile(const std::string& fileName, bool paged, bool stoppable);

 private:
  void SysopNotAvailable();

  const DoorState& state_;
  ScreenWriter& writer_;
  KeyReader& keys_;
  SysopKeys& sysopKeys_;
  DoorControl& control_;
};

}  // namespace quorlin
