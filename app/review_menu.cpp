// The review menu and its dialogues: list, edit one line, quit.
#include "app/flow.h"
#include "app/log_blocks.h"
#include "platform/posix/ascii.h"

namespace quorlin {
namespace {


}  // namespace

// Notes the message as unsaved each time the menu appears, so the call record has the current line
// count if the call ends here.
Step LogoffMessageApp::ReviewMenu() {
  NoteUnsavedLines(MessageLineCount(message_));
  door_.NewLines(2);
  door_.SendColor("\x1b[1;33m");
  if (door_.State().ansiEnabled) {
    door_.SendText("<\x1b[1;37mS\x1b[1;33m>ave Message");
    door_.SendText("  <\x1b[1;37mL\x1b[1;33m>ist Message");
    door_.SendText("  <\x1b[1;37mE\x1b[1;33m>dit Message");
    door_.SendText("  <\x1b[1;37mQ\x1b[1;33m>uit: ");
  } else {
    door_.SendText("<S>ave Message  <L>ist Message  <E>dit Message  <Q>uit: ");
  }
  for (;;) {
    const std::string key = door_.GetKey();
    // Input that is not exactly one character is passed over before UpperKey sees it.
    if (key.size() != 1) continue;
    switch (UpperKey(key)) {
      case 'Q': door_.NewLines(1); return Step::kQuitConfirm;
      case 'S': door_.NewLines(1); return Step::kSaveMessage;
      case 'E': door_.NewLines(1); return Step::kEditLine;
      case 'L': door_.NewLines(1); return Step::kListMessage;
      // Enter returns this same step, which draws the menu again; an unknown key just waits for
      // the next one, because break leaves the switch and not the loop.
      case '\r': return Step::kReviewMenu;
      default: break;
    }
  }
}

// Stops at the first empty line, the same rule as MessageLineCount, so the caller sees the lines
// that would be stored.
Step LogoffMessageApp::ListMessage() {
  door_.SendColor("\x1b[1;37m");
  door_.NewLines(1);
  door_.SendText("Your Message Currently Reads: ");
  door_.NewLines(2);
  for (int line = 1; line <= MessageLines::kLines && !message_.Line(line).empty(); ++line) {
    door_.SendColor("\x1b[1;36m");
    SendLinePrefix(line);
    door_.SendColor("\x1b[0;36m");
    door_.SendText(message_.Line(line));
    door_.NewLines(1);
  }
  door_.NewLines(1);
  return Step::kReviewMenu;
}

Step LogoffMessageApp::EditLine() {
  door_.NewLines(1);
  door_.SendText("Which line number to edit?");
  std::string key;
  // Waits until the key is Enter or a digit from 1 to 8, which keeps the line number below within
  // the range that Line accepts.
  do {
    key = door_.GetKey();
  } while (!(key == "\r" || (key.size() == 1 && key[0] >= '1' && key[0] <= '8')));
  if (key == "\r") {
    door_.NewLines(1);
    return Step::kReviewMenu;
  }
  const int line = key[0] - '0';
  door_.SendColor("\x1b[1;36m");
  door_.NewLines(2);
  door_.SendText("Line #" + key + " Reads: ");
  door_.NewLines(1);
  door_.SendColor("\x1b[0;36m");
  door_.SendText(message_.Line(line));
  door_.NewLines(2);
  door_.SendColor("\x1b[1;37m");
  door_.SendText("Would you like to change this line? (y/N): ");
  const std::string answer = door_.GetKey();
  // Both N and an unrelated key leave the line as it is; N also ends the prompt's row.
  if (answer.size() == 1 && UpperKey(answer) == 'N') {
    door_.NewLines(1);
    return Step::kReviewMenu;
  }
  if (answer.size() == 1 && UpperKey(answer) == 'Y') {
    door_.SendColor("\x1b[1;36m");
    door_.NewLines(2);
    SendLinePrefix(line);
    // The retyped line takes only what message entry takes: it reaches the
    // bulletins and the log that later callers see.
    const std::string text = door_.GetMessageText(70);
    // An empty entry keeps the old text. Storing it would end the message at this line and hide
    // the lines after it.
    if (!text.empty()) message_.SetLine(line, text);
  }
  return Step::kReviewMenu;
}

// Quitting goes through the log step and not straight to the farewell, so a message that was typed
// but not saved still gets a log record. With an empty first line there is no record to add.
Step LogoffMessageApp::QuitConfirm() {
  door_.NewLines(2);
  door_.SendColor("\x1b[1;37m");
  door_.SendText("Do you really want to quit now? (Y/n)");
  const std::string key = door_.GetKey();
  // The record calls the message logged only once the log holds it.
  if (key == "\r" || (key.size() == 1 && UpperKey(key) == 'Y')) return Step::kRecordInActivityLog;
  if (key.size() == 1 && UpperKey(key) == 'N') {
    door_.NewLines(2);
    return Step::kMessageEntry;
  }
  // Another key asks the question again.
  return Step::kQuitConfirm;
}

}  // namespace quorlin
