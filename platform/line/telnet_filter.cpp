#include "platform/line/telnet_filter.h"

namespace quorlin {
namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSubnegotiationBegin = 250;
constexpr unsigned char kSubnegotiationEnd = 240;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;
constexpr unsigned char kCarriageReturn = '\r';
constexpr unsigned char kLineFeed = '\n';
constexpr unsigned char kNul = 0;
// A subnegotiation that never ends would swallow the caller's typing for good;
// past this length it is taken to have ended.
constexpr std::size_t kMaxSubnegotiation = 4096;

}  // namespace

void TelnetFilter::Reset() {
  state_ = State::kData;
  afterCarriageReturn_ = false;
  subnegotiationLength_ = 0;
}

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
        break;
      case State::kSubnegotiation:
        if (byte == kIac) {
          state_ = State::kSubnegotiationCommand;
        } else if (++subnegotiationLength_ > kMaxSubnegotiation) {
          state_ = State::kData;
          TakeData(byte, out);
        }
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
    subnegotiationLength_ = 0;
  } else if (byte >= kWill && byte <= kDont) {
    state_ = State::kOption;
  } else if (byte < kSubnegotiationEnd) {
    // Not a command at all: keep the byte rather than lose what the caller sent.
    TakeData(byte, out);
  }
  // Any other command (NOP, GA, AYT, a stray SE...) carries nothing for the door.
}

void TelnetFilter::TakeData(unsigned char byte, std::string& out) {
  const bool pairsWithCarriageReturn =
      afterCarriageReturn_ && (byte == kLineFeed || byte == kNul);
  afterCarriageReturn_ = byte == kCarriageReturn;
  if (!pairsWithCarriageReturn) out.push_back(static_cast<char>(byte));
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
