#pragma once
// The receiving side of a telnet client, as tests that play the caller's client need it.
#include <string>
#include <string_view>

namespace quorlin::testing {

// What a telnet client makes of the door's bytes: 255 255 is one 255. The door
// sends no other command; one would stay in as an extra 255 and spoil the file.
// afterIac carries a 255 that ended the previous block.
std::string FromTelnet(std::string_view bytes, bool& afterIac);

}  // namespace quorlin::testing
