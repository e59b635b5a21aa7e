#pragma once
// The line editor: one line of text typed key by key, echoed on both screens;
// backspace erases the last key and ENTER ends the line. Message entry and the
// door's edited lines share it, and differ in the keys a line takes, when the bell
// rings, and what a key that finds the line full does (the message's wrap).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "door/key_reader.h"
#include "door/screen_writer.h"

namespace quorlin {

// The keys GetLine takes, besides backspace and ENTER which edit and end the line.
enum class LineMode : int16_t {
  kAnyKey = 1,
  kLettersAndBlank = 2,  // codes 65 to 122 and the blank
  kDigitsAndBlank = 3,   // 0 to 9 and the blank
};

struct LineRules {
  int maximumLength = 0;  // keys
  bool (*takes)(const std::string& key) = nullptr;
  enum class Bell {
    kForRefusedKey,            // a key the line does not take rings; backspace on an empty line is silent
    kForBackspaceOnEmptyLine,  // and the other way round
  } bell = Bell::kForRefusedKey;
  // A key the line takes, arriving when the line is full, ends the line so that the
  // wrap can carry it on; otherwise it is refused.
  bool endWhenFull = false;
};

// Told the line's text before each key is read: what a call that ended then had typed.
using WhileEditing = std::function<void(const std::string& text)>;

struct EditedLine {
  std::string text;
  // The key that found the line full (with endWhenFull); none when ENTER ended it.
  std::optional<std::string> keyAtFullLine;
};

class LineEditor {
 public:
  LineEditor(KeyReader& keys, ScreenWriter& writer) : keys_(keys), writer_(writer) {}

  // Edits a line that starts as startText (already on the screens). ENTER's new line
  // is the caller's to send.
  EditedLine ReadEditedLine(const LineRules& rules, std::string startText = "",
                            const WhileEditing& whileEditing = {});

  // A line for a question: the keys the mode allows; the bell for the others.
  std::string GetLine(int maximumLength, LineMode mode);
  // Like GetLine, but takes only the characters a message line may hold.
  std::string GetMessageText(int maximumLength);

 private:
  std::string ReadQuestionLine(int maximumLength, bool (*takes)(const std::string& key));

  KeyReader& keys_;
  ScreenWriter& writer_;
};

// The characters a message line holds: one key of code 32 to 126, or a CP437 letter,
// box or block character of 128 to 254 (127 and 255 show nothing a caller means).
bool MessageCharacter(const std::string& key);

}  // namespace quorlin
