#include "doubles/telnet_peer.h"

namespace quorlin::testing {

std::string FromTelnet(std::string_view bytes, bool& afterIac) {
  std::string out;
  for (const char c : bytes) {
    if (afterIac) {
      afterIac = false;
      if (c != '\xff') out += '\xff';
      out += c;
    } else if (c == '\xff') {
      afterIac = true;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quorlin::testing
