#pragma once
// Telnet on a byte stream, as its server: strips option negotiation and
// subnegotiation from what arrives, folds CR NUL and CR LF into CR, doubles 255
// going out, and answers the peer's requests by the Q method of RFC 1143, so that
// no request is ever answered twice and no two servers loop. The door performs
// ECHO, SUPPRESS-GO-AHEAD and BINARY, and lets the peer suppress go-ahead and send
// binary; everything else is refused. As the only server, the door offers BINARY,
// once, when it first sends bytes above 127 to a peer that has not spoken of it. The input side keeps its
// state, so a command split across reads is still taken whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line/line_address.h"

namespace quorlin {

class TelnetFilter {
 public:
  // Starts a fresh session; the offers to send first: WILL ECHO and WILL SGA for a
  // server, nothing for a session the board set up (its options are then unknown,
  // and each request is answered once by what the door does).
  std::string Start(TelnetRole role);
  // The caller's bytes with the telnet framing taken out. Answers owed for the
  // commands among them wait in TakeReplies.
  std::string FilterInput(std::string_view bytes);
  // The answers owed to the peer so far, handed out once.
  std::string TakeReplies();
  // The bytes as they must travel on a telnet connection (255 sent as 255 255).
  static std::string FilterOutput(std::string_view bytes);
  // What must go before these bytes: the offer of BINARY (IAC WILL BINARY) when they
  // hold a byte above 127 and BINARY is known to be off, never offered and never
  // asked for or turned down by the peer; empty otherwise.
  std::string BinaryOfferBefore(std::string_view outgoing);
  // Forgets any half-received command and every option, as on a fresh connection
  // whose server offered nothing.
  void Reset();

 private:
  enum class State { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationCommand };
  // One side of one option, RFC 1143's states; kUnknown where the board negotiated.
  // The door never asks to switch an option off, so RFC 1143's WANTNO is never entered.
  enum class Side : uint8_t { kNo, kYes, kWantYes, kUnknown };
  struct Option {
    Side us = Side::kNo;   // the door performs it (WILL / WONT; the peer's DO / DONT)
    Side him = Side::kNo;  // the peer performs it (DO / DONT; the peer's WILL / WONT)
  };

  void TakeCommand(unsigned char byte, std::string& out);
  void TakeData(unsigned char byte, std::string& out);
  void TakeNegotiation(unsigned char verb, unsigned char option);
  // A request to switch a side on or off, answered with yes or no when an answer is owed.
  void Request(Side& side, bool on, bool agreeable, unsigned char yes, unsigned char no,
               unsigned char option);
  void Send(unsigned char verb, unsigned char option);

  State state_ = State::kData;
  unsigned char verb_ = 0;  // WILL, WONT, DO or DONT while its option byte is awaited
  // A CR was the last data byte, so a following LF or NUL belongs to it.
  bool afterCarriageReturn_ = false;
  std::array<Option, 256> options_{};
  bool binarySpokenOf_ = false;  // offered by the door, or asked for or refused by the peer
  std::string replies_;
};

}  // namespace quorlin
