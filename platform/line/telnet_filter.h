#pragma once
// Telnet framing on a byte stream: strips option negotiation and subnegotiation
// from what arrives, folds CR NUL and CR LF into CR, and doubles 255 going out.
// The input side keeps its state, so a command split across reads is still removed.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorlin {

class TelnetFilter {
 public:
  // The caller's bytes with the telnet framing taken out.
  std::string FilterInput(std::string_view bytes);
  // The bytes as they must travel on a telnet connection (255 sent as 255 255).
  static std::string FilterOutput(std::string_view bytes);
  // Forgets any half-received command, as on a fresh connection.
  void Reset();

 private:
  enum class State { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationCommand };

  void TakeCommand(unsigned char byte, std::string& out);
  void TakeData(unsigned char byte, std::string& out);

  State state_ = State::kData;
  // A CR was the last data byte, so a following LF or NUL belongs to it.
  bool afterCarriageReturn_ = false;
  std::size_t subnegotiationLength_ = 0;
};

}  // namespace quorlin
