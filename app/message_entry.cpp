// Message entry: up to 8 lines of 70 columns, typed key by key, with word wrap.
#include "app/flow.h"
#include "app/message_wrap.h"

namespace quorlin {
namespace {

constexpr size_t kLineLimit = 70;
constexpr int kLastLine = 8;

}  // namespace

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
  int currentLine = 1;
  std::string lineBuffer;
  for (;;) {
    const std::string key = door_.GetKey(KeyWait::kText);
    const auto code = static_cast<unsigned char>(key[0]);
    if (key == "\b") {
      if (lineBuffer.empty()) {
        door_.SendRemote("\x07");
      } else {
        door_.EraseChars(1);
        lineBuffer.pop_back();
      }
    } else if (key == "\r") {
      if (lineBuffer.empty()) return currentLine == 1 ? Step::kQuitConfirm : Step::kReviewMenu;
      door_.NewLines(1);
      message_[currentLine] = lineBuffer;
      ++currentLine;
      if (currentLine > kLastLine) return Step::kReviewMenu;
      door_.SendColor("\x1b[1;36m");
      SendLinePrefix(currentLine);
      lineBuffer.clear();
    } else if (key.size() == 1 && code >= 32 && code <= 126) {
      if (lineBuffer.size() < kLineLimit) {
        lineBuffer += key;
        door_.SendText(key);
      } else if (currentLine < kLastLine) {
        const MessageWrap wrap = WrapMessageLine(lineBuffer, key[0]);
        door_.EraseChars(wrap.erased);
        message_[currentLine] = wrap.storedLine;
        ++currentLine;
        door_.NewLines(1);
        door_.SendColor("\x1b[1;36m");
        door_.SendText(" " + std::to_string(currentLine) + ": " + wrap.carryOver);
        lineBuffer = wrap.carryOver;
      }
    }
  }
}

}  // namespace quorlin
