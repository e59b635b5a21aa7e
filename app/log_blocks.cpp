/*
 * Builds the banner, header and message text as strings without sending or writing anything, so
 * the bulletin and log code can join the same blocks in their own order.
 */
#include "app/log_blocks.h"

#include <cstdio>

namespace quorlin {
namespace {

// Pads with a zero and keeps the last two digits: 7 gives "07".
std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

}  // namespace

// The text between the sides is 1 + 20 + 20 + 2 + 25 + 1 = 69 characters, matching the bar.
std::string BannerBox() {
  const std::string bar(69, '\xcd');
  return "\xd5" + bar + "\xb8\r\n" +                                                    //
         "\xb3 " + kProductName + kCreditsText + "  " + kMakerText + " \xb3\r\n" +  //
         "\xd4" + bar + "\xbe\r\n";
}

std::array<std::string, 4> MessageHeaderLines(const LocalDateTime& now, const std::string& userFullName) {
  char year[8];
  std::snprintf(year, sizeof year, "%04d", now.year % 10000);
  return {"Date: " + TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" + year + " " +
              TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second),
          "From: " + userFullName, "To:   All", "Subj: Logoff Message"};
}

std::string MessageHeader(const LocalDateTime& now, const std::string& userFullName) {
  std::string text;
  for (const std::string& line : MessageHeaderLines(now, userFullName)) text += line + "\r\n";
  return text + "\r\n";
}

int MessageLineCount(const MessageLines& message) {
  int lines = 0;
  while (lines < MessageLines::kLines && !message.Line(lines + 1).empty()) ++lines;
  return lines;
}

// The colour is repeated before each line; the default empty one gives plain text.
std::string MessageLinesText(const MessageLines& message, const std::string& colorBefore) {
  std::string text;
  for (int line = 1; line <= MessageLineCount(message); ++line) text += colorBefore + message.Line(line) + "\r\n";
  return text;
}

}  // namespace quorlin
