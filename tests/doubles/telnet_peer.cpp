/*
 * Sorts a telnet byte stream into data and commands one byte at a time; state_ carries an
 * unfinished command over to the next Take.
 */
#include "doubles/telnet_peer.h"

namespace quorlin::testing {

std::string TelnetReceiver::Take(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kData:
        if (byte == 255) {
          state_ = State::kCommand;
        } else {
          out += c;
        }
        break;
      case State::kCommand:
        state_ = State::kData;
        if (byte == 255) {
          out += c;
        } else {
          commands += '\xff';
          commands += c;
          // WILL, WONT, DO and DONT take an option byte, so ff fb 01 goes to commands whole.
          if (byte >= 251 && byte <= 254) state_ = State::kOption;
        }
        break;
      case State::kOption:
        commands += c;
        state_ = State::kData;
        break;
    }
  }
  return out;
}

}  // namespace quorlin::testing
