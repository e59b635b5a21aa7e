#pragma once
// The receiving side of a telnet client, as tests that play the caller's client need it.
#include <string>
#include <string_view>

namespace quorlin::testing {

// What a telnet client makes of the door's bytes: 255 255 is one 255, and the
// door's commands (a negotiation of three bytes, any other of two) are kept apart
// in `commands`, out of what the client shows or hands on. A command cut at the
// end of one block is finished by the next.
class TelnetReceiver {
 public:
  std::string Take(std::string_view bytes);
  std::string commands;

 private:
  enum class State { kData, kCommand, kOption };
  State state_ = State::kData;
};

}  // namespace quorlin::testing
