// The line editor on its own: what each rule does to the line, the echo and the bell.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "door/key_reader.h"
#include "door/line_editor.h"
#include "doubles/door_parts.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using Bell = LineRules::Bell;

// Members are initialised in the order they are declared, so keys has to stand before editor,
// which is built from it.
struct LineEditorParts : DoorParts {
  KeyReader keys{state, fossil, clock, writer, callerCharset, control};
  LineEditor editor{keys, writer};
};

TEST(LineEditor, EchoesTheKeysItTakesAndRingsWhereTheRulesSay) {
  struct Case {
    const char* name;
    LineRules rules;
    std::string startText;
    std::string typed;  // key by key
    std::string text;
    // Set when the last rule is true and a key the line would take finds it full: with a limit of
    // 3, "abcd" gives the text "abc" and the key "d". With that rule false the "d" is refused and
    // the line goes on until Return.
    std::optional<std::string> keyAtFullLine;
    std::string echoed;  // what the caller saw
  } cases[] = {
      {"message: backspace on an empty line rings", {5, MessageCharacter, Bell::kForBackspaceOnEmptyLine, false},
       "", "\bab\b\r", "a", std::nullopt, "\x07" "ab" + Erased(1)},
      {"message: a key it does not take is silent", {5, MessageCharacter, Bell::kForBackspaceOnEmptyLine, false},
       "", "\x01" "a\r", "a", std::nullopt, "a"},
      {"question: a key it does not take rings", {5, MessageCharacter, Bell::kForRefusedKey, false}, "",
       "\b\x01" "a\r", "a", std::nullopt, "\x07" "a"},
      {"a full line ends with the key that found it full", {3, MessageCharacter, Bell::kForBackspaceOnEmptyLine, true},
       "", "abcd", "abc", "d", "abc"},
      {"a full last line lets the key pass in silence", {3, MessageCharacter, Bell::kForBackspaceOnEmptyLine, false},
       "", "abcd\r", "abc", std::nullopt, "abc"},
      {"a full question line rings", {3, MessageCharacter, Bell::kForRefusedKey, false}, "", "abcd\r", "abc",
       std::nullopt, "abc\x07"},
      {"a full line refuses a key it would not take", {3, MessageCharacter, Bell::kForBackspaceOnEmptyLine, true},
       "", "abc\x01\r", "abc", std::nullopt, "abc"},
      {"the start text counts and can be erased", {3, MessageCharacter, Bell::kForBackspaceOnEmptyLine, true}, "xy",
       "\b\b\b\r", "", std::nullopt, Erased(1) + Erased(1) + "\x07"},
      {"the start text fills the line too", {3, MessageCharacter, Bell::kForBackspaceOnEmptyLine, true}, "xy",
       "zw", "xyz", "w", "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineEditorParts parts;
    parts.script.CallerTypes(c.typed);
    // One call reads the whole line, so a script has to finish with Return or with the key that
    // finds the line full; otherwise the editor would go on waiting. The start text is not echoed
    // again: "xy" followed by "z" echoes "z" alone.
    const EditedLine line = parts.editor.ReadEditedLine(c.rules, c.startText);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.keyAtFullLine, c.keyAtFullLine);
    // The echo is held by the writer until it is flushed, and comparing before that would miss it.
    parts.writer.FlushCallerOutput();
    EXPECT_EQ(Visible(parts.lineState.sent), Visible(c.echoed));
  }
}

}  // namespace
}  // namespace quorlin::testing
