/*
 * Builds one line of text from single keys, echoing each key it accepts. ReadEditedLine holds the
 * loop and takes its behavior from LineRules: the key filter, the length and when the bell rings.
 * GetLine and GetMessageText choose a filter and go through ReadQuestionLine, which sends the new
 * line that ReadEditedLine leaves to its caller.
 */
#include "door/line_editor.h"

namespace quorlin {
namespace {

// A key of one character, compared in place (a compare with a text calls the C library).
bool IsKey(const std::string& key, char code) { return key.size() == 1 && key[0] == code; }

bool AnyKey(const std::string&) { return true; }

bool LetterOrBlank(const std::string& key) {
  const auto code = static_cast<unsigned char>(key[0]);
  // The range also holds the six codes 91 to 96 between Z and a, such as [ and _.
  return (code >= 65 && code <= 122) || code == 32;
}

bool DigitOrBlank(const std::string& key) {
  const auto code = static_cast<unsigned char>(key[0]);
  return (code >= 48 && code <= 57) || code == 32;
}

}  // namespace

bool MessageCharacter(const std::string& key) {
  // Without the unsigned cast, codes from 128 up would be negative where char is signed, and the
  // second range would refuse them.
  const auto code = static_cast<unsigned char>(key[0]);
  return key.size() == 1 && ((code >= 32 && code <= 126) || (code >= 128 && code <= 254));
}

EditedLine LineEditor::ReadEditedLine(const LineRules& rules, std::string startText,
                                      const WhileEditing& whileEditing) {
  std::string line = std::move(startText);
  // Counted in keys: a local extended key is two characters of the line.
  int count = int(line.size());
  for (;;) {
    if (whileEditing) whileEditing(line);
    const std::string key = keys_.GetKey(KeyWait::kText);
    if (IsKey(key, '\b')) {
      if (count >= 1) {
        writer_.EraseChars(1);
        --count;
        // Erase cuts everything from that index on: "abc" with count lowered from 3 to 2 becomes
        // "ab".
        if (size_t(count) < line.size()) line.erase(size_t(count));
      } else if (rules.bell == LineRules::Bell::kForBackspaceOnEmptyLine) {
        writer_.SendRemote("\x07");
      }
    } else if (IsKey(key, '\r')) {
      return {std::move(line), std::nullopt};
    } else if (rules.takes(key) && count < rules.maximumLength) {
      writer_.SendText(key);
      ++count;
      line += key;
    } else if (rules.takes(key) && rules.endWhenFull) {
      // The key goes back apart from the text and without an echo, so the caller has to show it
      // where it carries it on.
      return {std::move(line), key};
    } else if (rules.bell == LineRules::Bell::kForRefusedKey) {
      writer_.SendRemote("\x07");
    }
  }
}

std::string LineEditor::ReadQuestionLine(int maximumLength, bool (*takes)(const std::string& key)) {
  std::string text = ReadEditedLine({maximumLength, takes}).text;
  writer_.NewLines(1);
  return text;
}

std::string LineEditor::GetLine(int maximumLength, LineMode mode) {
  // Returns before ReadQuestionLine, so neither a key is read nor a new line sent.
  if (maximumLength < 1) return "";
  switch (mode) {
    case LineMode::kAnyKey: return ReadQuestionLine(maximumLength, AnyKey);
    case LineMode::kLettersAndBlank: return ReadQuestionLine(maximumLength, LetterOrBlank);
    case LineMode::kDigitsAndBlank: return ReadQuestionLine(maximumLength, DigitOrBlank);
  }
  return "";  // a mode outside the three reads no key
}

std::string LineEditor::GetMessageText(int maximumLength) {
  if (maximumLength < 1) return "";
  return ReadQuestionLine(maximumLength, MessageCharacter);
}

}  // namespace quorlin
