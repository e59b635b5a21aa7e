#pragma once
// The screen writer: output to both screens (the caller's held until the door waits,
// the local screen at once), the sysop's two status rows, and the carrier and time
// watchdog with which each drawing of the status rows ends.
#include <string>
#include <string_view>

#include "door/console_choice.h"
#include "door/door_control.h"
#include "door/door_state.h"
#include "door/minute_clock.h"
#include "platform/charset/caller_charset.h"
#include "platform/screen/local_screen.h"

namespace quorlin {

class Fossil;

class ScreenWriter {
 public:
  ScreenWriter(DoorState& state, LocalScreen& screen, Fossil& fossil, MinuteClock& minutes, ConsoleChoice& console,
               const CallerCharset& callerCharset, DoorControl& control)
      : state_(state), screen_(screen), fossil_(fossil), minutes_(minutes), console_(console),
        callerCharset_(callerCharset), control_(control) {}

  void SendLocal(std::string_view text);
  void SendRemote(std::string_view text);
  void SendText(std::string_view text);
  void SendColor(std::string_view text);
  void EraseChars(int count);
  void NewLines(int count);
  void ClearScreen();
  void ClearToEndOfLine();
  void MoveCursor(int column, int row);
  void SaveCursor();
  void RestoreCursor();
  int QueryCursorColumn();
  int QueryCursorRow();
  void SyncCursor();
  void ScrollLocalWindow();
  void CenterText(std::string_view text);
  // Output for the caller is held and leaves in one write when the door waits,
  // pauses, runs a program or ends; this sends it at once and waits for it to leave.
  void FlushCallerOutput();

  void DrawStatusLine();
  void TestCarrier();
  void CheckCarrierAndTime();
  // A notice for the sysop alone, left standing on the window's last row until the
  // dialogue reaches it.
  void ShowSysopNotice(const std::string& text);

 private:
  // What SendRemote sends, without its step boundary.
  void SendToCaller(std::string_view text);
  void DirectWriteAt(int row, int column, std::string_view text);
  void ClearBothScreens();

  DoorState& state_;
  LocalScreen& screen_;
  Fossil& fossil_;
  MinuteClock& minutes_;
  ConsoleChoice& console_;
  const CallerCharset& callerCharset_;
  DoorControl& control_;
  std::string encoded_;  // the caller's bytes in UTF-8; its room is kept for the next text
  bool checkingCarrierAndTime_ = false;
};

}  // namespace quorlin
