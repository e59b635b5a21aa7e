// What a monitor or a door may send on a node socket: every message is either
// refused or taken whole, and a screen sent row by row arrives as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/monitoring/monitor_protocol.h"

namespace {

using quorlin::fuzz::FuzzInput;
using quorlin::fuzz::Require;

// Rows and columns count from 1. The cursor's place and visibility must match as well as every
// cell.
bool SameScreen(const quorlin::LocalScreen& a, const quorlin::LocalScreen& b) {
  for (int row = 1; row <= quorlin::LocalScreen::kRows; ++row) {
    for (int column = 1; column <= quorlin::LocalScreen::kColumns; ++column) {
      if (!(a.At(row, column) == b.At(row, column))) return false;
    }
  }
  return a.CursorRow() == b.CursorRow() && a.CursorColumn() == b.CursorColumn() &&
         a.CursorVisible() == b.CursorVisible();
}

// The same bytes go to every decoder, whatever kind of message they resemble. A refusal passes; a
// message that is taken must give values in range.
void CheckArbitraryMessage(std::string_view message) {
  quorlin::LocalScreen copy;
  if (quorlin::ApplyScreenMessage(message, copy)) {
    Require(copy.CursorRow() >= 1 && copy.CursorRow() <= quorlin::LocalScreen::kRows, "cursor row outside");
    Require(copy.CursorColumn() >= 1 && copy.CursorColumn() <= quorlin::LocalScreen::kColumns, "cursor column outside");
  }
  if (const std::optional<std::string> key = quorlin::DecodeKey(message)) {
    Require(key->size() == 1 || (key->size() == 2 && (*key)[0] == '\0'), "not a key text");
  }
  quorlin::NodeReport report;
  if (quorlin::DecodeReport(message, report)) {
    quorlin::NodeReport again;
    // The report is compared field by field after a second decoding, not as bytes, so the message
    // need not be in the form EncodeReport writes.
    Require(quorlin::DecodeReport(quorlin::EncodeReport(report), again), "a report did not survive re-encoding");
    Require(again.summary.board == report.summary.board && again.summary.caller == report.summary.caller &&
                again.summary.minutesLeft == report.summary.minutesLeft && again.directory == report.directory &&
                again.summary.boardNode == report.summary.boardNode &&
                again.holder == report.holder,
            "a report changed on re-encoding");
  }
  for (const char c : quorlin::ShowableText(message)) Require(c >= 32 && c < 127, "a text kept a control character");
  // Bytes from 128 up are allowed here, unlike in the loop above. The cast matters where char is
  // signed: byte 0x82 would compare as -126 and fail, but as unsigned it is 130.
  for (const char c : quorlin::ShowableCp437Text(message)) {
    Require(static_cast<unsigned char>(c) >= 32 && c != 127, "a CP437 name kept a control character");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  CheckArbitraryMessage(input.Chunk(4000));

  // A screen changed in steps follows on the copy, whatever each step wrote.
  quorlin::LocalScreen shown, copy;
  quorlin::SentScreen sent;
  while (!input.Empty()) {
    const uint8_t step = input.Byte();
    shown.WriteConsole(input.Chunk());
    // Row stays within 1-25 and column within 1-80. Step 10 moves the cursor with true as the last
    // argument, step 15 with false; step 35 moves it and also clears sent.valid below.
    if (step % 5 == 0) shown.DirectCursor(1 + input.Byte() % 25, 1 + input.Byte() % 80, step % 2 == 0);
    // The copy is not cleared along with it, so the next message must come out right over whatever
    // the copy already shows.
    if (step % 7 == 0) sent.valid = false;  // as after a monitor fell behind
    const std::string message = quorlin::EncodeScreenChanges(shown, sent);
    Require(message.size() <= quorlin::kMaxMonitorMessage, "a screen message larger than a packet may be");
    // An empty message means there is nothing to send. The comparison below still runs, so a
    // change that was wrongly left out is caught at the step that made it.
    if (!message.empty()) Require(quorlin::ApplyScreenMessage(message, copy), "the door's own message was refused");
    Require(SameScreen(shown, copy), "the copy differs from the screen");
  }
  return 0;
}
