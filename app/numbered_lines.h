#pragma once
// Texts that the door's files and dialogue name by number, from 1: the lines of the
// control file and the lines of the caller's message.
#include <array>
#include <cstddef>
#include <string>

namespace quorlin {

template <size_t kCount>
class NumberedLines {
 public:
  static constexpr int kLines = int(kCount);

  // Line number, 1 to kLines.
  const std::string& Line(int number) const { return lines_.at(Index(number)); }
  void SetLine(int number, const std::string& text) { lines_.at(Index(number)) = text; }
  const std::array<std::string, kCount>& Lines() const { return lines_; }

 private:
  static size_t Index(int number) { return static_cast<size_t>(number - 1); }

  std::array<std::string, kCount> lines_;
};

// Lines 1 to 10 of Quorlin.Ctl.
using ControlFile = NumberedLines<10>;
// Lines 1 to 8 of the caller's message; an empty line ends the message.
using MessageLines = NumberedLines<8>;

}  // namespace quorlin
