/*
 * Runs the application over a scripted call and prepares the caller's output for comparison. The
 * door is kept in the call, so its bytes and state can be read after the run. Output is trimmed in
 * order: status saves, the part up to the mark, then a closing idle notice.
 */
#include "doubles/app_calls.h"

#include "app/flow.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

const std::string kIdleNotices[] = {
    "\x0c" "Sorry, but a system event is occuring.\r\nPlease try using this door another time.\r\n"
    "\r\n\r\n\r\nLoading Test Board...",
    "\x1b[2J\x1b[H\x1b[1;33mSorry, but a system event is occuring.\r\nPlease try using this door another time.\r\n"
    "\r\n\r\n\r\n\x1b[37mLoading \x1b[34mTest Board\x1b[37m...",
};

}  // namespace

std::vector<std::string> RunAppForMessage(ScriptedCall& call) {
  call.door = std::make_unique<Door>(call.platform);
  call.door->UseStartupOptions(call.startupOptions);
  LogoffMessageApp app(*call.door);
  try {
    app.Run();
  } catch (const ProgramEnd&) {
  }
  return std::vector<std::string>(app.Message().Lines().begin(), app.Message().Lines().end());
}

std::string CallerBytesAfter(const ScriptedCall& call, const std::string& mark) {
  std::string bytes = WithoutStatusSaves(call.CallerBytes());
  const size_t at = bytes.find(mark);
  if (at != std::string::npos) bytes.erase(0, at + mark.size());
  for (const std::string& notice : kIdleNotices) {
    // The size test comes first, as the subtraction would wrap round for shorter output.
    if (bytes.size() >= notice.size() && bytes.compare(bytes.size() - notice.size(), notice.size(), notice) == 0) {
      bytes.erase(bytes.size() - notice.size());
    }
  }
  return bytes;
}

std::string ConfigErrorScreen() {
  // Erased(26) takes back the 26 characters of the prompt.
  return "\x0c"
         "SYSOP ERROR:  You have specified something incorrect in your configuration\r\n"
         "              file!  You should double check the docs and your config file\r\n"
         "              to find the error.\r\n\r\n\r\n\r\n"
         "Press [ENTER] to continue." +
         Erased(26) + " ";
}

}  // namespace quorlin::testing
