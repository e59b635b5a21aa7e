/*
 * Reads the speed-up factor of the door's clock from the environment, falling back to 1 for a
 * setting it cannot use.
 */
#include "main/time_scale.h"

#include <cstdlib>
#include <string>

namespace quorlin {

int64_t DoorTimeScale() {
  constexpr int64_t kFastest = 1000;
  const char* setting = std::getenv("QUORLIN_TIME_SCALE");
  if (setting == nullptr || *setting == '\0') return 1;
  const std::string text = setting;
  // The length and digit tests keep std::stoll from throwing; "9999" converts and then fails the
  // range check.
  if (text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return 1;
  const int64_t scale = std::stoll(text);
  return scale >= 1 && scale <= kFastest ? scale : 1;
}

}  // namespace quorlin
