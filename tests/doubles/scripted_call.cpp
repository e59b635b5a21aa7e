/*
 * Plays a whole call of the door in one process, with time, line, console and programs simulated
 * from one queue of events. Tests fill the Script; a wait on the FakeClock may move time forward
 * and releases at most the event at the head, whose bytes, key or hangup the fake line and console
 * then find in that same Script. What the door sends gathers in a FakeLineState outside the line
 * object, so it outlives the line. ScriptedCall writes the call's files first, then runs the
 * application or a test's body until a ProgramEnd brings the exit status.
 */
#include "doubles/scripted_call.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/flow.h"

namespace quorlin::testing {

Script& Script::Caller(std::string bytes, int64_t delayMs) {
  pending.push_back({ScriptedEvent::kCaller, std::move(bytes), delayMs, nullptr});
  return *this;
}

Script& Script::CallerTypes(const std::string& text) {
  // One event for each character: a wait on the line returns at once while bytes lie unread, so in
  // "AB" the B is not released until the A has been read.
  for (char character : text) Caller(std::string(1, character));
  return *this;
}

Script& Script::Sysop(std::string key, int64_t delayMs) {
  pending.push_back({ScriptedEvent::kSysop, std::move(key), delayMs, nullptr});
  return *this;
}

Script& Script::Hangup(int64_t delayMs) {
  pending.push_back({ScriptedEvent::kHangup, "", delayMs, nullptr});
  return *this;
}

Script& Script::Then(std::function<void()> action, int64_t delayMs) {
  pending.push_back({ScriptedEvent::kAction, "", delayMs, std::move(action)});
  return *this;
}

// Needs a pending event. It leaves the queue before its action runs, so an action may queue
// further events.
void Script::Release() {
  ScriptedEvent event = std::move(pending.front());
  pending.pop_front();
  // The next event's delay starts at the first wait in which it can arrive, not here.
  headReadyAt = -1;
  switch (event.side) {
    case ScriptedEvent::kCaller: callerReceived += event.bytes; break;
    case ScriptedEvent::kSysop: sysopKeys.push_back(event.bytes); break;
    case ScriptedEvent::kHangup: hungUp = true; break;
    case ScriptedEvent::kAction: event.action(); break;
  }
}

LocalDateTime FakeClock::Now() {
  LocalDateTime now;
  const int64_t seconds = wallMs_ / 1000;
  now.dayNumber = seconds / 86400;
  const int64_t inDay = seconds % 86400;
  now.hour = int(inDay / 3600);
  now.minute = int(inDay / 60 % 60);
  now.second = int(inDay % 60);
  now.millisecond = int(wallMs_ % 1000);
  // Civil date from the day number (Howard Hinnant's algorithm).
  int64_t z = now.dayNumber + 719468;
  const int64_t era = z / 146097;
  const int64_t dayOfEra = z - era * 146097;
  // Years here run from March to February, which puts a leap day last. Day 20809 gives era 5,
  // dayOfEra 9792, yearOfEra 26 and dayOfYear 296, hence month position 9 and 22 December 2026.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthPosition = (5 * dayOfYear + 2) / 153;
  now.day = int(dayOfYear - (153 * monthPosition + 2) / 5 + 1);
  now.month = int(monthPosition < 10 ? monthPosition + 3 : monthPosition - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  now.year = int(yearOfEra + era * 400 + (now.month <= 2 ? 1 : 0));
  return now;
}

void FakeClock::SetTime(int year, int month, int day, int hour, int minute, int second) {
  // Day number from the civil date (the inverse of the above).
  const int y = month <= 2 ? year - 1 : year;
  const int era = y / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days = int64_t(era) * 146097 + dayOfEra - 719468;
  // Only the wall clock is set; monotonic time, and so any deadline under way, stays as it was.
  wallMs_ = ((days * 24 + hour) * 60 + minute) * 60000 + int64_t(second) * 1000;
}

void FakeClock::Advance(int64_t milliseconds) {
  monotonicMs_ += milliseconds;
  wallMs_ += milliseconds;
}

// The script decides what arrives; every descriptor may be ready.
constexpr uint32_t kMayBeReady = ~0u;

// The result never says what is ready, so whoever waits must look at the line and the console
// itself.
uint32_t FakeClock::WaitForInput(std::span<const int> descriptors, int, int writableDescriptor, int64_t timeoutMs) {
  ++waits;
  if (timeoutMs < 0) timeoutMs = 0;
  // Room on the line ends the wait at once, as a poll would.
  if (writableDescriptor == kLineDescriptor && !script_.callerStopsReading) return kMayBeReady;
  const bool watchesLine =
      std::find(descriptors.begin(), descriptors.end(), kLineDescriptor) != descriptors.end();
  // As a poll would: what has reached the line already ends the wait at once.
  if (watchesLine && (!script_.callerReceived.empty() || script_.hungUp)) return kMayBeReady;
  // The caller's keys arrive while the door waits for a key, not during its pauses.
  const bool headCanArrive =
      !script_.pending.empty() && (script_.pending.front().side != ScriptedEvent::kCaller || watchesLine);
  // Only the head counts: a caller's event there also holds back a sysop's key queued behind it
  // while the line is not watched. With nothing able to arrive, the whole timeout passes at once.
  if (!headCanArrive) {
    Advance(timeoutMs);
    return kMayBeReady;
  }
  // The due time is kept across waits. With a delay of 500 ms and timeouts of 200, three waits
  // advance 200, 200 and 100, and the third releases the event.
  if (script_.headReadyAt < 0) script_.headReadyAt = monotonicMs_ + script_.pending.front().delayMs;
  // Already due, as with a delay of 0: the event arrives without any time passing.
  if (monotonicMs_ >= script_.headReadyAt) {
    script_.Release();
    return kMayBeReady;
  }
  const int64_t step = std::min(timeoutMs, script_.headReadyAt - monotonicMs_);
  Advance(step);
  if (monotonicMs_ >= script_.headReadyAt) script_.Release();
  return kMayBeReady;
}

bool FakeLine::Open(std::string& reason) {
  if (state_.openFails) {
    reason = state_.openFailure;
    return false;
  }
  state_.opened = true;
  return true;
}

bool FakeLine::ReadAvailable(std::string& received) {
  ++state_.reads;
  received += script_.callerReceived;
  script_.callerReceived.clear();
  // Bytes that came before a hangup are still handed over, together with the false that reports
  // it.
  return !script_.hungUp;
}

bool FakeLine::Write(std::string_view bytes) {
  if (script_.hungUp) return false;
  state_.written.emplace_back(bytes);
  state_.sent.append(bytes);
  return true;
}

bool FakeLine::WriteAvailable(std::string_view bytes, size_t& taken) {
  taken = 0;
  // A full line is no failure: true with nothing taken. A hangup goes first and gives false.
  if (script_.callerStopsReading && !script_.hungUp) return true;
  if (!Write(bytes)) return false;
  taken = bytes.size();
  return true;
}

std::unique_ptr<Line> FakeLineFactory::MakeLine(const LineAddress& address) {
  madeAddress = address;
  return std::make_unique<FakeLine>(script_, state_);
}

std::optional<LineAddress> FakeLineFactory::PortAddress(int port, std::string&) {
  madePort = port;
  LineAddress address;
  if (!stdio) {
    address.kind = LineAddress::Kind::kDescriptor;
    // Only a mark for the tests to see; the fake line is built without the address.
    address.descriptor = 3;
  }
  return address;
}

std::optional<std::string> FakeConsole::ReadKey() {
  // Without a console the keys stay queued.
  if (!present || script_.sysopKeys.empty()) return std::nullopt;
  std::string key = script_.sysopKeys.front();
  script_.sysopKeys.pop_front();
  return key;
}

SysopConsole& FakeConsoles::Choose(Platform::CallerOnStdio callerOnStdio) {
  ++chosen;
  chosenFor = callerOnStdio;
  return console_;
}

ProgramOutcome FakePrograms::RunShell(Line* callerLine) {
  ++shells;
  lineGiven = callerLine;
  if (whileRunning) whileRunning();
  return shellOutcome;
}

ProgramOutcome FakePrograms::RunOnLine(const std::string& commandLine, Line* line, bool sysopTerminalPresent,
                                       const TimeIsUp& timeIsUp) {
  commands.push_back(commandLine);
  lineGiven = line;
  sysopTerminalGiven = sysopTerminalPresent;
  if (!senderNeverEnds) {
    if (whileRunning) whileRunning();
    return senderOutcome;
  }
  constexpr int kMostTurns = 100000;
  // The time test comes before each turn, so whileRunning has to bring the time about, for
  // instance by advancing the clock. The limit on turns turns an endless loop into a test failure.
  for (int turn = 0; !(timeIsUp && timeIsUp()); ++turn) {
    if (!whileRunning || turn == kMostTurns) throw std::runtime_error("the sender was never ended");
    whileRunning();
  }
  // The exit status a shell reports for a program ended by SIGTERM.
  ProgramOutcome ended{true, 128 + SIGTERM, ""};
  ended.timeUp = true;
  return ended;
}

DoorDirectory::DoorDirectory() : scratch_("quorlin-test-") {
  char current[4096];
  previousDirectory_ = getcwd(current, sizeof current) ? current : "/";
  if (chdir(scratch_.path.c_str()) != 0) throw std::runtime_error("chdir failed");
}

// Runs before scratch_ is destroyed, so the process has left the directory by then.
DoorDirectory::~DoorDirectory() { [[maybe_unused]] int ignored = chdir(previousDirectory_.c_str()); }

void DoorDirectory::Write(const std::string& name, const std::string& contents) const {
  std::ofstream out(scratch_ / name, std::ios::binary);
  out << contents;
}

// A missing file reads as "", the same as an empty one; Exists tells them apart.
std::string DoorDirectory::Read(const std::string& name) const {
  std::ifstream in(scratch_ / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool DoorDirectory::Exists(const std::string& name) const {
  struct stat status {};
  return stat((scratch_ / name).c_str(), &status) == 0;
}

std::vector<std::string> DoorDirectory::DefaultControlLines() {
  return {".\\", "Test Board", "ANSI.BUL", "PLAIN.BUL", "11", "See you next time!", "15", "1", "", ""};
}

void DoorDirectory::WriteControlFile(const std::vector<std::string>& lines) const {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  Write("Quorlin.Ctl", text);
}

void DoorDirectory::WriteDropFile(const std::vector<std::string>& lines, const std::string& lineEnd) const {
  std::string text;
  for (const std::string& line : lines) text += line + lineEnd;
  Write("DORINFO1.DEF", text);
}

std::vector<std::string> DoorDirectory::DropFileLines(const std::string& port, const std::string& graphics,
                                                      const std::string& minutes) {
  return {"TEST BBS", "SAM", "SYSOP", port, "38400 BAUD,N,8,1", "0", "CAROL", "JONES",
          "SPRINGFIELD, IL", graphics, "50", minutes};
}

void DoorDirectory::WriteCallFiles(const std::string& port, const std::string& graphics) const {
  WriteControlFile(DefaultControlLines());
  WriteDropFile(DropFileLines(port, graphics, "60"));
}

FakeServices::FakeServices() { clock.SetTime(2026, 12, 22, 12, 0, 0); }

ScriptedCall::ScriptedCall() {
  directory.WriteCallFiles("COM1", "1");
}

int ScriptedCall::RunApp() {
  // The door is kept after the run, so that its screen and output can still be examined.
  door = std::make_unique<Door>(platform);
  door->UseStartupOptions(startupOptions);
  LogoffMessageApp app(*door);
  try {
    app.Run();
  } catch (const ProgramEnd& end) {
    return end.exitStatus;
  }
  // Reached only when the application returned without a ProgramEnd; -1 marks that.
  return -1;
}

int ScriptedCall::RunDoor(const std::function<void(Door&)>& body) {
  door = std::make_unique<Door>(platform);
  door->UseStartupOptions(startupOptions);
  try {
    door->OpenDoor("Quorlin.Ctl");
    door->InitDoor(15, 1, "Quorlin Version 2.10", 1);
    // The body may end the call itself: its ProgramEnd skips the CloseDoor below and supplies the
    // status.
    body(*door);
    door->CloseDoor(" ", CallEnd::kFarewell);
  } catch (const ProgramEnd& end) {
    return end.exitStatus;
  }
  return -1;
}

std::string ScriptedCall::CallerBytes() const {
  // Output the door still holds has not reached the line, so it is pushed out first.
  if (door) door->FlushCallerOutput();
  return lineState.sent;
}

std::string ScriptedCall::ScreenRow(int row) const { return door->Screen().RowText(row); }

std::string ScreenText(const LocalScreen& screen) {
  std::string text;
  for (int row = 1; row <= LocalScreen::kRows; ++row) {
    std::string line = screen.RowText(row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

}  // namespace quorlin::testing
