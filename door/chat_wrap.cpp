/*
 * Splits a full chat line after its last usable blank.
 */
#include "door/chat_wrap.h"

namespace quorlin {

ChatWrap WrapChatLine(const std::vector<std::string>& places) {
  for (size_t place = kChatPlaces - 1; place >= 2 && place <= places.size(); --place) {
    if (places[place - 1] != " ") continue;
    // With the blank at place 70, it stays and places 71 to 78 move: 8 erased, 8 carried.
    return {places.size() - place, std::vector<std::string>(places.begin() + long(place), places.end())};
  }
  return {};
}

}  // namespace quorlin
