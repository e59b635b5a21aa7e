#include "platform/line/telnet_filter.h"

#include <algorithm>
#include <utility>

namespace quorlin {
namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSubnegotiationBegin = 250;
constexpr unsigned char kSubnegotiationEnd = 240;
constexpr unsigned char kWill = 251;
constexpr unsigned char kWont = 252;
constexpr unsigned char kDo = 253;
constexpr unsigned char kDont = 254;
constexpr unsigned char kBinary = 0;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSuppressGoAhead = 3;
constexpr unsigned char kCarriageReturn = '\r';
constexpr unsigned char kLineFeed = '\n';
constexpr unsigned char kNul = 0;

// What the door does itself: echo the caller's keys, send without go-ahead, in 8 bits.
bool DoorPerforms(unsigned char option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}

// What the door lets the peer do: the peer's echo would show the caller each key twice.
bool PeerMayPerform(unsigned char option) { return option == kSuppressGoAhead || option == kBinary; }

}  // namespace

void TelnetFilter::Reset() {
  state_ = State::kData;
  afterCarriageReturn_ = false;
  options_.fill(Option{});
  binarySpokenOf_ = false;
  replies_.clear();
}

std::string TelnetFilter::Start(TelnetRole role) {
  Reset();
  if (role == TelnetRole::kBoardSession) {
    options_.fill(Option{Side::kUnknown, Side::kUnknown});
    return "";
  }
  for (const unsigned char option : {kEcho, kSuppressGoAhead}) {
    options_[option].us = Side::kWantYes;
    Send(kWill, option);
  }
  return TakeReplies();
}

std::string TelnetFilter::TakeReplies() { return std::exchange(replies_, std::string()); }

std::string TelnetFilter::FilterInput(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else {
          TakeData(byte, out);
        }
        break;
      case State::kCommand:
        TakeCommand(byte, out);
        break;
      case State::kOption:
        state_ = State::kData;
        TakeNegotiation(verb_, byte);
        break;
      case State::kSubnegotiation:
        // The door reads no subnegotiation: all of it is thrown away, however long.
        if (byte == kIac) state_ = State::kSubnegotiationCommand;
        break;
      case State::kSubnegotiationCommand:
        if (byte == kIac) {
          state_ = State::kSubnegotiation;  // an escaped 255 inside the parameters
        } else if (byte == kSubnegotiationEnd) {
          state_ = State::kData;
        } else {
          // IAC and something other than SE: the subnegotiation ended unterminated.
          TakeCommand(byte, out);
        }
        break;
    }
  }
  return out;
}

void TelnetFilter::TakeCommand(unsigned char byte, std::string& out) {
  state_ = State::kData;
  if (byte == kIac) {
    TakeData(byte, out);
  } else if (byte == kSubnegotiationBegin) {
    state_ = State::kSubnegotiation;
  } else if (byte >= kWill && byte <= kDont) {
    state_ = State::kOption;
    verb_ = byte;
  } else if (byte < kSubnegotiationEnd) {
    // Not a command at all: keep the byte rather than lose what the caller sent.
    TakeData(byte, out);
  }
  // Any other command (NOP, GA, AYT, a stray SE...) carries nothing for the door.
}

void TelnetFilter::TakeNegotiation(unsigned char verb, unsigned char option) {
  Option& sides = options_[option];
  if (verb == kDo || verb == kDont) {
    if (option == kBinary) binarySpokenOf_ = true;
    Request(sides.us, verb == kDo, DoorPerforms(option), kWill, kWont, option);
  } else {
    Request(sides.him, verb == kWill, PeerMayPerform(option), kDo, kDont, option);
  }
}

// RFC 1143 without its queue: the door only ever asks at the start, and never to
// switch an option off.
void TelnetFilter::Request(Side& side, bool on, bool agreeable, unsigned char yes, unsigned char no,
                           unsigned char option) {
  switch (side) {
    case Side::kNo:
    case Side::kUnknown:
      if (on) {
        side = agreeable ? Side::kYes : Side::kNo;
        Send(agreeable ? yes : no, option);
      } else if (side == Side::kUnknown) {
        side = Side::kNo;
        Send(no, option);
      }
      break;
    case Side::kYes:
      if (!on) {
        side = Side::kNo;
        Send(no, option);
      }
      break;
    case Side::kWantYes:
      side = on ? Side::kYes : Side::kNo;
      break;
  }
}

void TelnetFilter::Send(unsigned char verb, unsigned char option) {
  replies_ += static_cast<char>(kIac);
  replies_ += static_cast<char>(verb);
  replies_ += static_cast<char>(option);
}

void TelnetFilter::TakeData(unsigned char byte, std::string& out) {
  const bool pairsWithCarriageReturn =
      afterCarriageReturn_ && (byte == kLineFeed || byte == kNul);
  afterCarriageReturn_ = byte == kCarriageReturn;
  if (!pairsWithCarriageReturn) out.push_back(static_cast<char>(byte));
}

std::string TelnetFilter::BinaryOfferBefore(std::string_view outgoing) {
  // Where the board set the session up, what it agreed is not known: it is not raised.
  if (binarySpokenOf_ || options_[kBinary].us != Side::kNo) return "";
  if (std::none_of(outgoing.begin(), outgoing.end(), [](char c) { return static_cast<unsigned char>(c) > 127; })) {
    return "";
  }
  binarySpokenOf_ = true;
  // RFC 1143: the answer, yes or no, completes the offer and is not answered again.
  options_[kBinary].us = Side::kWantYes;
  return std::string{char(kIac), char(kWill), char(kBinary)};
}

std::string TelnetFilter::FilterOutput(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    out.push_back(c);
    if (static_cast<unsigned char>(c) == kIac) out.push_back(c);
  }
  return out;
}

}  // namespace quorlin
