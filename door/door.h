#pragma once
// The door layer: the frame around a door's own dialogue. It starts the door from
// the control file and the board's drop file, holds DoorState, services the sysop's
// hotkeys and the one-minute timer between steps, writes to both screens, reads
// keys, and ends the call.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <memory>
#include "platform/time/clock.h"
#include "platform/time/signals.h"
#include "platform/screen/local_screen.h"
#include "platform/programs/programs.h"
#include "platform/console/sysop_console.h"
#include "platform/logging/system_log.h"
#include "door/call_record.h"

namespace quorlin {

class Fossil;
class LineFactory;
struct DropFileContents;

// Exit statuses of the program.
enum ExitStatus : int {
  kExitNormal = 0,
  kExitControlFileUnreadable = 1,
  kExitNoControlFileName = 2,
  kExitControlFileMissing = 3,
  kExitNoDropFilePath = 4,
  kExitNoBoardName = 5,
  kExitDropFileMissing = 6,
  kExitDropFileShort = 7,
  kExitLineUnusable = 8,
  kExitInternalFailure = 70,
};

// Thrown by CloseDoor and by start-up failures; only main catches it, so that the
// stack unwinds and every destructor runs.
struct ProgramEnd {
  int exitStatus;
};

using DorInfoItems = std::array<std::string, 19>;  // items 1 to 18; [0] unused

// The door layer's shared record. The application reads it through Door::State();
// only the door layer writes it. The flags hold 0 or 1; the helpers read them.
struct DoorState {
  int16_t localMode = 0;
  int16_t carrierLost = 0;
  int16_t ansiEnabled = 0;
  int32_t tickCount = 0;
  int16_t startMinute = 0;
  int16_t endMinute = 0;
  DorInfoItems dorInfoItems;
  std::string dorInfoPath;
  std::string bbsName;
  std::string doorName;
  int16_t statusForeground = 0;
  int16_t statusBackground = 0;
  int16_t minutesPerKey = 0;
  int16_t fossilPort = 0;
  std::string sysopFullName;
  std::string userFullName;
  int16_t savedCursorColumn = 0;
  int16_t savedCursorRow = 0;
  // The board's node number, from the drop file or --node; 0 when nobody said.
  int16_t boardNode = 0;

  bool LocalMode() const { return localMode == 1; }
  bool CarrierLost() const { return carrierLost == 1; }
  bool AnsiEnabled() const { return ansiEnabled == 1; }
};

// What the door is given at start-up: the services of the machine it runs on.
struct Platform {
  Clock& clock;
  LineFactory& lines;
  Programs& programs;
  // Whether the caller's line is standard input and output: not yet known for the
  // start-up failures that come before the drop file says.
  enum class CallerOnStdio { kNo, kYes, kNotYetKnown };
  // Chooses the sysop console once, as soon as the door knows who is on standard
  // input and output (or fails before it knows); the headless console when there is
  // no sysop terminal.
  struct ConsoleChooser {
    virtual ~ConsoleChooser() = default;
    virtual SysopConsole& Choose(CallerOnStdio callerOnStdio) = 0;
    // A start-up failure or a warning for the sysop, for standard error: written
    // there unless it may be the caller's line or is the terminal that shows it.
    virtual void Report(const std::vector<std::string>& lines) = 0;
  };
  ConsoleChooser& consoles;
  SystemLog& systemLog;
  Signals& signals;
};

// How a key wait treats what the caller typed before it and along with its key.
enum class KeyWait {
  // A question answered by one key: what was typed before the question appeared,
  // and what arrived with the answer, is dropped.
  kQuestion,
  // The caller is writing text: keys that arrive together are all taken, in order,
  // by the waits that follow.
  kText,
};

// The keys GetLine takes, besides backspace and ENTER which edit and end the line.
enum class LineMode : int16_t {
  kAnyKey = 1,
  kLettersAndBlank = 2,  // codes 65 to 122 and the blank
  kDigitsAndBlank = 3,   // 0 to 9 and the blank
};

// The side a chat key came from.
enum class KeySide : int16_t { kCaller = 0, kSysop = 1 };

struct ChatKey {
  std::string key;
  KeySide side;
};

// Numbers in the files are read as the number at the start of the text, blanks
// before it skipped; a text that does not start with one gives 0.
double LeadingNumber(std::string_view text);
int16_t ClampToInt16(double value);
// The whole number nearest to the value, halves away from zero.
double RoundedToWhole(double value);
int16_t NearestInt16(std::string_view text);
int16_t TruncatedInt16(std::string_view text);

void CapitaliseWords(std::string& text);
void AddTrailingBackslash(std::string& directory);

// What the command line says about start-up. Left empty, the door starts as a
// board without options expects: DORINFO1.DEF from control-file line 1's directory.
struct StartupOptions {
  std::string dropFile;    // a drop file of any kind; control-file line 1 is then unused
  int16_t node = 0;        // the board's node; without dropFile, names DORINFO<n>.DEF
  bool lineNamed = false;  // the sysop named the line: a DOOR32.SYS descriptor gives way
};

class Door {
 public:
  static constexpr int kInactivitySeconds = 180;
  static constexpr int64_t kTimerMs = 60000;

  explicit Door(Platform& platform);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  const DoorState& State() const { return state; }
  LocalScreen& Screen() { return screen_; }

  // Start-up and close.
  void UseStartupOptions(StartupOptions options) { options_ = std::move(options); }
  void OpenDoor(const std::string& controlFileName);
  // The same with the control file's lines already read, so that it is read once.
  void OpenDoor(const std::vector<std::string>& controlLines);
  void InitDoor(int16_t statusForeground, int16_t statusBackground, const std::string& doorName,
                int16_t minutesPerKey);
  // Every end of the running door says how the call ended, for the call record.
  [[noreturn]] void CloseDoor(const std::string& closingText, CallEnd end);
  [[noreturn]] void ReturnToBoard(CallEnd end);
  // A start-up failure: message lines on the cleared local screen from the row
  // given, then the end of the program with a non-zero status.
  [[noreturn]] void FailStartup(const std::vector<std::string>& lines, int row, int exitStatus);
  int16_t FileExists(const std::string& fileName);

  // The minute clock; minutes keep counting past midnight.
  int16_t MinuteOfDay();

  // The event model: services hotkeys and the timer; called at every step boundary.
  void Service();
  // Pauses that keep servicing events.
  void Pause(int64_t milliseconds);

  // Output.
  void SendLocal(std::string_view text);
  void SendRemote(std::string_view text);
  void SendText(std::string_view text);
  void SendColor(std::string_view text);
  void EraseChars(int count);
  void NewLines(int count);
  void ClearScreen();
  void ClearToEndOfLine();
  void MoveCursor(int column, int row);
  void SaveCursor();
  void RestoreCursor();
  int QueryCursorColumn();
  int QueryCursorRow();
  void SyncCursor();
  void ScrollLocalWindow();
  void CenterText(std::string_view text);
  void DrawStatusLine();
  void TestCarrier();
  void CheckCarrierAndTime();
  // Output for the caller is held and leaves in one write when the door waits,
  // pauses, runs a program or ends; this sends it at once.
  void FlushCallerOutput();

  // Input. The local keyboard drops what was typed before every wait.
  void FlushLocalKeys();
  std::string GetKey(KeyWait wait = KeyWait::kQuestion);
  // A chat key: the local keyboard first; the caller's typed-ahead keys are kept.
  ChatKey GetChatKey();
  // An edited line of text; the caller's typed-ahead keys are kept.
  std::string GetLine(int maximumLength, LineMode mode);
  // Like GetLine, but takes only the characters a message line may hold (32 to 126).
  std::string GetMessageText(int maximumLength);
  void WaitForEnter(std::string_view prompt);

  // Sysop functions (hotkey handlers) and extras for door programs.
  void SysopChat();
  void DosShell();
  void AddTime();
  void TakeTime();
  void PageSysop();
  void ShowTextFile(const std::string& fileName, int16_t paged, int16_t stoppable);

  // Called when the call ends, before the closing text: the application's last
  // chance to finish what must not be lost (it must not wait for keys).
  void SetClosingHook(std::function<void()> hook);

  // Runs a program on the caller's line (a file sender) and waits for it; the door
  // does nothing meanwhile and takes the line back afterwards.
  ProgramOutcome RunOnLine(const std::string& commandLine);
  // A notice for the sysop alone, left standing on the window's last row until the
  // dialogue reaches it.
  void ShowSysopNotice(const std::string& text);

  // What the call record tells of the message, the download and a failed file.
  void NoteMessage(MessageFate fate, int lines);
  void NoteDownload(DownloadOutcome outcome, int senderStatus);
  // The file and the system's reason; the record then also goes to standard error.
  // Noted while the call ends otherwise (the log written at the close), it follows
  // the end in the record.
  void NoteConfigurationError(const std::string& failure);
  LocalDateTime Now() { return platform_.clock.Now(); }

 private:
  enum Handler { kChatHandler, kShellHandler, kAddHandler, kTakeHandler, kTimerHandler,
                 kCarrierHandler, kHandlerCount };
  struct HandlerGuard {
    Door& door;
    Handler handler;
    HandlerGuard(Door& d, Handler h) : door(d), handler(h) { door.running_[handler] = true; }
    ~HandlerGuard() { door.running_[handler] = false; }
  };

  DropFileContents ReadDropFile();
  void UseInheritedLine(const DropFileContents& dropFile);
  std::string DropFileDisplayName() const;
  [[noreturn]] void FailDropFile(std::vector<std::string> message, int exitStatus);
  void ChooseConsole(Platform::CallerOnStdio callerOnStdio);
  void DispatchSysopKey(const std::string& key);
  void RunHandler(Handler handler, void (Door::*body)());
  void WaitForInput(int64_t deadlineMs, bool watchLine);
  std::string ReadEditedLine(int maximumLength, bool (*accepted)(const std::string& key));
  std::string PopLocalKey();
  int64_t KeyWaitDeadline(int64_t startedMs) const;
  int64_t BeginKeyWait(KeyWait wait);
  // Drops what the caller typed before now, once what the door showed has gone out.
  void DropCallerTypeAhead();
  std::string TakeCallerKey(KeyWait wait);
  void SkipKeySequenceAfterEscape();
  void EndKeyWaitPass(int64_t startedMs, bool keyFound);
  void DirectWriteAt(int row, int column, std::string_view text);

  DoorState state;
  Platform& platform_;
  LocalScreen screen_;
  std::unique_ptr<Fossil> fossil_;  // the line stays below the door layer
  HeadlessConsole headless_;
  SysopConsole* console_ = &headless_;
  bool consoleChosen_ = false;
  bool live_ = false;
  bool closing_ = false;
  int64_t lastDayNumber_ = 0;
  int64_t startDayNumber_ = 0;
  int64_t nextTimerMs_ = 0;
  int64_t lastHandlerEndMs_ = -1;
  std::deque<std::string> localKeys_;
  std::array<bool, kHandlerCount> running_{};
  std::function<void()> closingHook_;
  // The call record: filled during the call, sent when it ends.
  void BeginCallRecord(CallEnd end);
  void SendCallRecord();
  void SendStartupFailureRecord(const std::vector<std::string>& lines, int exitStatus);
  std::string NodeName() const;
  CallRecord record_;
  bool recordSent_ = false;
  bool callStarted_ = false;  // the start minute is set
  bool standardErrorIsCallerLine_ = false;
  StartupOptions options_;
  std::string dropFilePath_;     // where the drop file was looked for
  bool dropFileNamed_ = false;   // by an option, not by the default DORINFO1.DEF
  bool dropFileNamesSysop_ = true;
};

}  // namespace quorlin
