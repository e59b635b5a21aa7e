// Figures 8: 64 KiB pasted into message entry at once, lines of digits (no menu key
// among them) ending in CR. The door keeps the first 8 lines and goes on to its menu.
// The floor, which only echoes, does other work: it has no figure here.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "harness.h"

namespace quorlin::bench {
namespace {

constexpr size_t kPasteBytes = 64 * 1024;
constexpr int kQuietMs = 50;
constexpr int kMessageLines = 8;

std::string PastedLine(int number) {
  std::string line;
  for (int word = 0; word < 12; ++word) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", (number * 12 + word) % 10000);
    line += (word > 0 ? " " : "") + std::string(text);
  }
  return line;
}

std::string Paste() {
  std::string paste;
  for (int number = 1; paste.size() < kPasteBytes; ++number) paste += PastedLine(number) + "\r";
  paste.resize(kPasteBytes);
  return paste;
}

struct Pasted {
  double ms = NAN;  // from the paste's first byte to the program's last output
  double lostLines = NAN;
};

// Writes the paste as fast as the line takes it while reading what comes back, until
// the program has been quiet for a while after the last byte went out.
double Pump(DoorProcess& door, const std::string& paste) {
  CallerLine& line = door.Line();
  fcntl(line.CallerWriteFd(), F_SETFL, fcntl(line.CallerWriteFd(), F_GETFL) | O_NONBLOCK);
  const int64_t start = NowNs();
  int64_t lastOutput = start;
  size_t sent = 0;
  char block[65536];
  for (;;) {
    pollfd watch[2] = {{line.CallerReadFd(), POLLIN, 0}, {sent < paste.size() ? line.CallerWriteFd() : -1, POLLOUT, 0}};
    const int ready = poll(watch, 2, sent < paste.size() ? 5000 : kQuietMs);
    if (ready < 0) return NAN;
    if (ready == 0) break;
    if (watch[0].revents != 0) {
      const ssize_t count = read(line.CallerReadFd(), block, sizeof block);
      if (count <= 0) return NAN;
      door.received.append(block, size_t(count));
      lastOutput = NowNs();
    }
    if (watch[1].revents != 0) {
      const ssize_t count = write(line.CallerWriteFd(), paste.data() + sent, paste.size() - sent);
      if (count > 0) sent += size_t(count);
    }
  }
  return sent == paste.size() ? double(lastOutput - start) / 1e6 : NAN;
}

// Lists the message and counts the pasted lines that are not in it as pasted.
double LostLines(DoorProcess& door) {
  door.SkipReceived();
  const size_t before = door.received.size();
  // A door still in message entry only echoes the key: every line is lost.
  door.Key('l', "<Q>uit: ");
  const std::string listing = door.received.substr(before);
  int lost = 0;
  for (int number = 1; number <= kMessageLines; ++number) {
    const std::string shown = " " + std::to_string(number) + ": " + PastedLine(number) + "\r\n";
    if (listing.find(shown) == std::string::npos) ++lost;
  }
  return lost;
}

Pasted PasteOnce(const Program& program, const DoorFolder& folder, const std::string& paste) {
  CallerLine line(LineKind::kStdioSocketpair);
  DoorProcess door(program, folder.Path(), line);
  if (!door.ReadUntil(kFirstPrompt)) return {};
  Pasted pasted;
  pasted.ms = Pump(door, paste);
  pasted.lostLines = LostLines(door);
  return pasted;
}

}  // namespace

void RunPasteBench(Report& report, const Programs& programs) {
  DoorFolder folder;
  const std::string paste = Paste();
  Figure& time = report.Add(Figure("8a", "64 KiB paste into message entry, until the output stops", "ms", 1,
                                   Goal::None()));
  Figure& lost = report.Add(Figure("8b", "64 KiB paste: message lines not kept as pasted, of 8", "", 0,
                                   Goal::AtMost(0, "0")));
  for (int round = 0; round < Rounds(); ++round) {
    for (const Program& program : programs.doors) {
      const Pasted pasted = PasteOnce(program, folder, paste);
      time.Add(program.label, pasted.ms);
      lost.Add(program.label, pasted.lostLines);
    }
  }
}

}  // namespace quorlin::bench
