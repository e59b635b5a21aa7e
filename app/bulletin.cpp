// Saving the message: the colour choice, the two bulletin files, and the screen
// that ends the door when a file cannot be written.
#include <array>
#include <string>

#include "app/flow.h"
#include "app/log_blocks.h"
#include "platform/files/dos_path.h"
#include "platform/files/file_store.h"
#include "platform/files/write_check.h"

namespace quorlin {
namespace {

// Pairs the escape that switches to a colour with the number shown for it in the menu. The
// trailing blanks in the label keep neighbouring numbers apart when they are sent on one row.
struct MessageColor {
  const char* escape;
  const char* label;
};

// Colours 1 to 15, in their order.
constexpr std::array<MessageColor, 15> kMessageColorTable = {{
    {"\x1b[0;34m", "1  "},
    {"\x1b[0;32m", "2  "},
    {"\x1b[0;36m", "3  "},
    {"\x1b[0;31m", "4  "},
    {"\x1b[0;35m", "5  "},
    {"\x1b[0;33m", "6  "},
    {"\x1b[0;37m", "7  "},
    {"\x1b[1;30m", "8  "},
    {"\x1b[1;34m", "9  "},
    {"\x1b[1;32m", "10  "},
    {"\x1b[1;36m", "11  "},
    {"\x1b[1;31m", "12  "},
    {"\x1b[1;35m", "13  "},
    {"\x1b[1;33m", "14  "},
    {"\x1b[1;37m", "15  "},
}};

// Guards the table lookup: 0 and 16 fail here, whereas the lookup's at() would throw for them.
bool IsMessageColor(int number) { return number >= 1 && number <= int(kMessageColorTable.size()); }

// The colour of the number, 1 to 15.
const MessageColor& MessageColorNumbered(int number) { return kMessageColorTable.at(size_t(number - 1)); }

// Builds the coloured bulletin as one string: a form feed, the banner box, the four header lines,
// the message and the closing line. It draws its own box instead of using BannerBox, because the
// colour changes fall inside the box lines.
std::string AnsiBulletinText(const LocalDateTime& now, const std::string& userFullName,
                             const MessageLines& message, int messageColor, const std::string& closingLine) {
  // The 69 bars must equal the visible width between the box's sides, here 1 + 20 + 20 + 1 + 25 +
  // 2; the escapes take up no columns. A longer product name needs a longer bar, here and in
  // BannerBox.
  const std::string bar(69, '\xcd');
  std::string text = "\x0c\x1b[1;37m\xd5\x1b[1;37m" + bar + "\x1b[1;37m\xb8\r\n";
  // The reset before the right-hand edge ends the blue background, so it does not spill past the
  // box.
  text += std::string("\x1b[1;37m\xb3\x1b[1;33m\x1b[44m ") + kProductName + kCreditsText +
          "\x1b[1;33m\x1b[44m " + kMakerText + "  \x1b[0m\x1b[1;37m\xb3\r\n";
  text += "\x1b[1;37m\xd4" + bar + "\xbe\r\n";
  // The plain header's lines, each behind its own colour.
  static constexpr const char* kHeaderColors[] = {"\x1b[1;36m", "\x1b[1;33m", "\x1b[1;32m", "\x1b[1;35m"};
  const std::array<std::string, 4> header = MessageHeaderLines(now, userFullName);
  // The colours are indexed by header line, so both arrays must keep the same length of four.
  for (size_t line = 0; line < header.size(); ++line) text += kHeaderColors[line] + header[line] + "\r\n";
  text += "\r\n";
  if (IsMessageColor(messageColor)) text += MessageLinesText(message, MessageColorNumbered(messageColor).escape);
  return text + "\r\n\r\n\x1b[1;35m" + closingLine + "\r\n";
}

// Uses the same header and message blocks as the log record, so the two agree byte for byte there;
// the form feed and the closing line belong to the bulletin alone.
std::string PlainBulletinText(const LocalDateTime& now, const std::string& userFullName,
                              const MessageLines& message, const std::string& closingLine) {
  return "\x0c" + BannerBox() + MessageHeader(now, userFullName) + MessageLinesText(message) + "\r\n\r\n" +
         closingLine + "\r\n";
}

}  // namespace

// Chooses the colour, writes both bulletins, then arms the closing hook that covers the time until
// the log step has run.
Step LogoffMessageApp::SaveMessage() {
  // The control file's colour is set first as the default; it stands when the caller has no ANSI
  // or picks a number outside 1 to 15.
  messageColor_ = TruncatedInt16(control_.Line(5));
  if (door_.State().ansiEnabled) ChooseMessageColor();
  door_.SendColor("\x1b[1;31m");
  door_.NewLines(2);
  door_.SendText("Saving your logoff message ....");
  // Both bulletins are written aside first and put in place together, so a failure
  // leaves the old pair whole.
  const std::string ansi =
      AnsiBulletinText(door_.Now(), door_.State().userFullName, message_, messageColor_, control_.Line(6));
  const std::string plain = PlainBulletinText(door_.Now(), door_.State().userFullName, message_, control_.Line(6));
  const FileContents bulletins[] = {{SavePath(kAnsiBulletin), ansi}, {SavePath(kPlainBulletin), plain}};
  std::string reason;
  if (!ReplaceFilesWhole(bulletins, reason)) {
    // Noted before the error screen, because ConfigurationError does not return.
    door_.NoteMessage(MessageFate::kLost, MessageLineCount(message_));
    ConfigurationError(reason);
  }
  // Later steps depend on this flag: RecordInActivityLog then leaves the message's fate as saved,
  // and Farewell closes with the normal ending.
  saved_ = true;
  door_.NoteMessage(MessageFate::kSaved, MessageLineCount(message_));
  // From here the message must reach the log even if the call ends before the log step.
  recordPending_ = true;
  // RecordInActivityLog clears the same flag, so the record is not appended a second time here.
  // The hook captures this object, which must therefore still exist when the hook runs.
  door_.SetClosingHook([this] {
    if (!recordPending_) return;
    recordPending_ = false;
    bool created = false;
    std::string failure;
    // A failure is only shown locally and noted: ConfigurationError would wait for a key and call
    // CloseDoor while the call is already ending.
    if (!AppendRecord(created, failure)) {
      door_.SendLocal("\r\nQuorlin.Log: " + failure + "\r\n");
      door_.NoteConfigurationError(failure);
    }
  });
  door_.SendColor("\x1b[1;5;35m");
  door_.SendText(" Done!");
  door_.SendColor("\x1b[0m");
  door_.Pause(1000);
  door_.NewLines(1);
  return Step::kOfferLogDownload;
}

void LogoffMessageApp::CheckFilesCanBeWritten() {
  // The order must match SavedFile (ANSI bulletin, plain bulletin, log), since the paths are
  // copied by index below.
  PlannedWrite writes[] = {{control_.Line(3), PlannedWrite::Kind::kReplacedWhole, ""},
                           {control_.Line(4), PlannedWrite::Kind::kReplacedWhole, ""},
                           {kActivityLogName, PlannedWrite::Kind::kAppended, ""}};
  std::string reason;
  if (!CheckWritable(writes, reason)) ConfigurationError(reason);
  for (size_t file = 0; file < savePaths_.size(); ++file) savePaths_[file] = std::move(writes[file].path);
}

// Prefers the path stored by the start-up check, so a save writes to the very file that was
// checked.
std::string LogoffMessageApp::SavePath(SavedFile file) const {
  const std::string& checked = savePaths_[size_t(file)];
  if (!checked.empty()) return checked;
  return ResolveDosPath(file == kAnsiBulletin    ? control_.Line(3)
                        : file == kPlainBulletin ? control_.Line(4)
                                                 : kActivityLogName);
}

void LogoffMessageApp::ChooseMessageColor() {
  door_.NewLines(1);
  door_.SendText("\x1b[1;37mChoose your message text color ...");
  door_.NewLines(1);
  for (int number = 1; number <= 15; ++number) {
    door_.SendText(std::string(MessageColorNumbered(number).escape) + MessageColorNumbered(number).label);
  }
  // A result such as 0 or 16 fails the range test and leaves the default colour in place.
  const int chosen = TruncatedInt16(door_.GetLine(2, LineMode::kDigitsAndBlank));
  if (IsMessageColor(chosen)) messageColor_ = chosen;
}

// Records the failure before showing anything, so the note exists even if the call ends while the
// screen waits for Enter. The screen itself does not show the failure text.
void LogoffMessageApp::ConfigurationError(const std::string& failure) {
  door_.NoteConfigurationError(failure);
  door_.ClearScreen();
  door_.SendColor("\x1b[1;31m");
  door_.SendText("SYSOP ERROR:  You have specified something incorrect in your configuration");
  door_.NewLines(1);
  door_.SendText("              file!  You should double check the docs and your config file");
  door_.NewLines(1);
  door_.SendText("              to find the error.");
  door_.NewLines(4);
  door_.WaitForEnter("\x1b[1;36mPress \x1b[34m[\x1b[37mENTER\x1b[34m]\x1b[36m to continue.");
  door_.SendColor("\x1b[1;37m");
  door_.CloseDoor(" ", CallEnd::kConfigurationError);
}

}  // namespace quorlin
