#include "app/message_wrap.h"

namespace quorlin {

MessageWrap WrapMessageLine(std::string_view fullLine, char key) {
  const size_t blank = fullLine.rfind(' ');
  if (blank == std::string_view::npos) return {std::string(fullLine), key == ' ' ? "" : std::string(1, key), 0};
  const size_t kept = blank + 1;  // the blank stays at the end of the stored line
  return {std::string(fullLine.substr(0, kept)), std::string(fullLine.substr(kept)) + key,
          int(fullLine.size() - kept)};
}

}  // namespace quorlin
