#pragma once
// Word wrap of the chat: what moves from a full chat line to the next one.
#include <cstddef>
#include <string>
#include <vector>

namespace quorlin {

inline constexpr size_t kChatPlaces = 78;

struct ChatWrap {
  size_t erased = 0;                 // places erased from the end of the screen line
  std::vector<std::string> carried;  // the key texts that start the next line
};

// A full line of kChatPlaces key texts: the word after the last blank in places 2 to
// 77 moves to the next line. Without such a blank nothing moves and nothing is erased.
ChatWrap WrapChatLine(const std::vector<std::string>& places);

}  // namespace quorlin
