#pragma once
// The clock the exe tests run the door on: its pauses, inactivity limit and minute
// timer run kDoorTimeScale times as fast as the machine's (QUORLIN_TIME_SCALE, set
// for every process a test starts), so no test sits through a pause of the door.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/time/clock.h"

namespace quorlin::testing {

constexpr int kDoorTimeScale = 10;

// Measures, from something the test did, whether a pause that followed it lasted
// its time on the door's clock. Only a lower bound is sure: a busy machine makes
// every interval longer, never shorter.
class DoorClockWatch {
 public:
  DoorClockWatch() : start_(std::chrono::steady_clock::now()) {}
  // True when at least doorMs of the door's clock can have passed since the watch
  // began; the door's clock moves in steps of one machine millisecond.
  bool Saw(int64_t doorMs, int64_t timeScale = kDoorTimeScale) const {
    const int64_t elapsedUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
    return elapsedUs * timeScale >= (doorMs - timeScale) * 1000;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// The minute of the day as the door counts it, 1092 ticks of the PC's clock, on the
// wall clock, which the time scale does not speed up: a minute may turn in any test.
inline int64_t DoorMinuteNow() {
  SystemClock clock;
  const LocalDateTime now = clock.Now();
  return now.dayNumber * 1440 + int64_t(TicksSinceMidnight(now) / 1092);
}

// The minutes left a door shows are its end minute less the minute of the draw. A
// watch started before the door knows what it can show now: the call's minutes while
// no minute has turned since, one fewer for each that has, and never another value.
class DoorMinuteWatch {
 public:
  DoorMinuteWatch() : start_(DoorMinuteNow()) {}
  // Each text made by shown from a number of minutes left the door can show now, for
  // a call of minutes (with what the sysop gave or took).
  std::vector<std::string> Texts(int minutes, const std::function<std::string(int)>& shown) const {
    std::vector<std::string> texts;
    for (int64_t turned = DoorMinuteNow() - start_; turned >= 0; --turned) {
      texts.push_back(shown(minutes - int(turned)));
    }
    return texts;
  }
  // What the status row's end reads for a call of minutes: "Time Left:    60".
  std::vector<std::string> TimeLeft(int minutes) const {
    return Texts(minutes, [](int left) { return "Time Left:    " + std::to_string(left); });
  }
  // A monitor's node list with each node's minutes left written as the call's minutes
  // where that is a value the door can show now, so that the list is compared whole;
  // any other value stays, for the comparison to show.
  std::string ListedAsGiven(const std::string& listing, int minutes) const {
    static const std::regex kNodeRow("^([0-9]+ +[^ ]+ +)([0-9]+)(  )");
    return AsGiven(listing, kNodeRow, minutes);
  }
  // The same for the status rows' "Time Left:" of a call of minutes.
  std::string TimeLeftAsGiven(const std::string& rows, int minutes) const {
    static const std::regex kTimeLeft("(Time Left: +)([0-9]+)()");
    return AsGiven(rows, kTimeLeft, minutes);
  }
  // A call record with the minutes the call took written as "0 minutes" where they
  // are no more than the minutes that have turned since the watch began.
  std::string TookNoneAsGiven(const std::string& record) const {
    static const std::regex kTook("; ([0-9]+) minutes?(;|$)");
    std::smatch found;
    if (!std::regex_search(record, found, kTook) || std::stol(found[1].str()) > DoorMinuteNow() - start_) return record;
    return found.prefix().str() + "; 0 minutes" + found[2].str() + found.suffix().str();
  }

 private:
  // Each line with the number that the pattern's second group finds put back to
  // minutes, where the door can show that number now.
  std::string AsGiven(const std::string& text, const std::regex& pattern, int minutes) const {
    const std::vector<std::string> shown = Texts(minutes, [](int left) { return std::to_string(left); });
    std::string result;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end + 1;
      std::string line = text.substr(start, end - start);
      std::smatch found;
      if (std::regex_search(line, found, pattern) &&
          std::find(shown.begin(), shown.end(), found[2].str()) != shown.end()) {
        line = found.prefix().str() + found[1].str() + std::to_string(minutes) + found[3].str() + found.suffix().str();
      }
      result += line;
      start = end;
    }
    return result;
  }

  int64_t start_;
};

}  // namespace quorlin::testing
