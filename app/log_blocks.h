#pragma once
// The text blocks that the activity log and the plain bulletin share byte for byte.
#include <array>
#include <string>

#include "app/flow.h"
#include "platform/time/clock.h"

namespace quorlin {

inline constexpr char kCreditsText[] = "    Logoff Message  ";  // 20 characters
inline constexpr char kMakerText[] = "(c) 2026 by Halcyron Soft";  // 25 characters
inline constexpr char kStarLine[] =
    "*****************************************************************************\r\n";

std::string BannerBox();
// The date, from, to and subject lines, without their line ends.
std::array<std::string, 4> MessageHeaderLines(const LocalDateTime& now, const std::string& userFullName);
// Date, from, to, subject and the empty line, with the date and time given.
std::string MessageHeader(const LocalDateTime& now, const std::string& userFullName);
// How many lines the message has: those before the first empty one, at most 8.
int MessageLineCount(const MessageLines& message);
// The message lines up to the first empty one, at most 8, each with CR LF.
std::string MessageLinesText(const MessageLines& message, const std::string& colorBefore = "");

}  // namespace quorlin
