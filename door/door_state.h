#pragma once
// DoorState, the door layer's shared record: what start-up read from the control
// file and the drop file, the flags, the minute values and the status colours.
#include <cstdint>
#include <string>

namespace quorlin {

// What the board's drop file says, whatever its kind: each kind's reader fills the
// fields it has. Texts are as the file gives them (start-up then capitalises the
// names and the place); a field the kind does not give stays empty.
struct DorInfoItems {
  std::string boardName;
  std::string sysopName;  // first and last name, as the board writes it
  std::string port;       // "COM0": the sysop runs the door locally; "COM1" to "COM4"
  std::string speed;      // as a DORINFO file gives it, "38400 BAUD"
  std::string parity, dataBits, stopBits, networkType;  // DORINFO only; used for nothing
  std::string callerName;  // first and last name
  std::string callerCity, callerState;
  bool ansiGraphics = false;
  std::string securityLevel;
  int16_t minutesLeft = 0;
};

// The application reads it through Door::State(); only the door layer writes it.
struct DoorState {
  bool localMode = false;  // the sysop runs the door at the local keyboard: no line
  bool carrierLost = false;
  bool ansiEnabled = false;
  int32_t tickCount = 0;
  int16_t startMinute = 0;
  int16_t endMinute = 0;
  DorInfoItems dorInfoItems;
  std::string dorInfoPath;
  std::string bbsName;
  std::string doorName;
  int16_t statusForeground = 0;
  int16_t statusBackground = 0;
  int16_t minutesPerKey = 0;
  int16_t fossilPort = 0;
  std::string sysopFullName;
  std::string userFullName;
  int16_t savedCursorColumn = 0;
  int16_t savedCursorRow = 0;
  // The board's node number, from the drop file or --node; 0 when nobody said.
  int16_t boardNode = 0;
};

}  // namespace quorlin
