// Message entry: up to 8 lines of 70 columns, typed key by key, with word wrap.
#include "app/flow.h"
#include "app/message_wrap.h"

namespace quorlin {
namespace {

constexpr int kLineLimit = 70;
constexpr int kLastLine = MessageLines::kLines;

}  // namespace

void LogoffMessageApp::NoteUnsavedLines(int lines) {
  door_.NoteMessage(lines > 0 ? MessageFate::kLost : MessageFate::kNone, lines);
}

void LogoffMessageApp::SendLinePrefix(int lineNumber) {
  door_.SendText(" " + std::to_string(lineNumber) + ": ");
}

void LogoffMessageApp::StartMessageEntryScreen() {
  door_.SendColor("\x1b[1;33m");
  door_.SendText("Enter your logoff message now. You may use up to 8 lines of text with");
  door_.NewLines(1);
  door_.SendText("a maximum of 70 letters per line. Words will wrap automatically!");
  door_.NewLines(2);
  door_.SendColor("\x1b[1;37m");
  door_.SendText("   (" + std::string(kLineLimit, '-') + ")");
  door_.NewLines(1);
  door_.SendColor("\x1b[1;36m");
  door_.SendText(" 1: ");
}

Step LogoffMessageApp::MessageEntry() {
  StartMessageEntryScreen();
  std::string carryOver;
  for (int currentLine = 1;; ++currentLine) {
    // A full line's next letter wraps onto the next line; the last line just stops.
    // Should the call end now, the record says how many lines were typed and lost.
    const auto noteTyped = [this, currentLine](const std::string& text) {
      NoteUnsavedLines(currentLine - 1 + (text.empty() ? 0 : 1));
    };
    const LineRules rules{kLineLimit, MessageCharacter, LineRules::Bell::kForBackspaceOnEmptyLine,
                          currentLine < kLastLine};
    const EditedLine line = door_.ReadEditedLine(rules, carryOver, noteTyped);
    if (line.keyAtFullLine) {
      const MessageWrap wrap = WrapMessageLine(line.text, (*line.keyAtFullLine)[0]);
      door_.EraseChars(wrap.erased);
      message_.SetLine(currentLine, wrap.storedLine);
      door_.NewLines(1);
      door_.SendColor("\x1b[1;36m");
      door_.SendText(" " + std::to_string(currentLine + 1) + ": " + wrap.carryOver);
      carryOver = wrap.carryOver;
      continue;
    }
    if (line.text.empty()) return currentLine == 1 ? Step::kQuitConfirm : Step::kReviewMenu;
    door_.NewLines(1);
    message_.SetLine(currentLine, line.text);
    if (currentLine == kLastLine) return Step::kReviewMenu;
    door_.SendColor("\x1b[1;36m");
    SendLinePrefix(currentLine + 1);
    carryOver.clear();
  }
}

}  // namespace quorlin
