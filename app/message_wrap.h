#pragma once
// Word wrap of message entry: what a full line keeps and what moves to the next one.
#include <string>
#include <string_view>

namespace quorlin {

struct MessageWrap {
  std::string storedLine;  // the full line as it is stored
  std::string carryOver;   // starts the next line: the partial word and the key
  int erased = 0;          // characters erased from the end of the line on the screens
};

// The key arrived at a full line. The partial word after the line's last blank moves
// down with the key; a line without a blank (a long word, a pasted address) stays
// whole and the key starts the next line, unless it is a blank, which the line break
// stands for.
MessageWrap WrapMessageLine(std::string_view fullLine, char key);

}  // namespace quorlin
