/*
 * Writes the last screen to standard output once, as text built in full beforehand.
 */
#include "platform/console/plain_ansi_console.h"

#include <unistd.h>

#include "platform/screen/cp437.h"

namespace quorlin {

PlainAnsiConsole::PlainAnsiConsole() : present_(isatty(STDOUT_FILENO) == 1) {}

void PlainAnsiConsole::Finish(const LocalScreen& screen) {
  if (!present_ || finished_) return;
  // Set before writing, so a failed write is not tried again by a later call.
  finished_ = true;
  const std::string text = PlainAnsiText(screen);
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t size = write(STDOUT_FILENO, text.data() + written, text.size() - written);
    if (size <= 0) return;
    written += size_t(size);
  }
}

std::string PlainAnsiText(const LocalScreen& screen) {
  std::string text = "\x1b[H\x1b[2J";
  for (int row = 1; row <= LocalScreen::kRows; ++row) {
    std::string shown;
    for (const char byte : screen.RowText(row)) {
      const char lookAlike = char(Cp437ToAscii(static_cast<uint8_t>(byte)));
      // A space stands in for what cannot be printed, so the rest of the row keeps its columns.
      shown += lookAlike >= 32 && lookAlike < 127 ? lookAlike : ' ';
    }
    // On a blank row the search gives npos, and npos + 1 wraps to 0, which empties it.
    shown.erase(shown.find_last_not_of(' ') + 1);
    if (!shown.empty()) text += "\x1b[" + std::to_string(row) + ";1H" + shown;
  }
  return text + "\x1b[" + std::to_string(screen.CursorRow()) + ";" + std::to_string(screen.CursorColumn()) + "H";
}

}  // namespace quorlin
