// The program's backbone: control file, start of the door, greeting, farewell, and
// the loop that runs the steps.
#include "app/flow.h"

#include "platform/files/dos_path.h"
#include "platform/files/text_file.h"

namespace quorlin {

// Fills control_ with the first ten lines and returns all the lines read, including extra ones,
// for OpenDoor.
std::vector<std::string> LogoffMessageApp::ReadControlFile() {
  std::string contents, reason;
  // Looked up by its absolute path only to tell the sysop where a failure was.
  const auto path = [] { return AbsolutePath(ResolveDosPath(kControlFileName)); };
  if (!ReadDosFile(kControlFileName, contents, reason)) {
    door_.FailStartup({std::string("ERROR!  Unable to read the control file ") + kControlFileName + ": " + reason}, 5,
                      kExitControlFileUnreadable, "   " + path() + ": " + reason);
  }
  std::vector<std::string> lines = SplitTextLines(WithoutByteOrderMark(contents));
  // This test keeps the copy below within the vector; a file with more than ten lines is accepted.
  if (lines.size() < size_t(ControlFile::kLines)) {
    const std::string count = std::to_string(lines.size()) + " lines";
    door_.FailStartup(
        {std::string("ERROR!  The control file ") + kControlFileName + " holds " + count + "; it needs all 10."}, 5,
        kExitControlFileUnreadable, "   " + path() + ": " + count + "; it needs all 10");
  }
  for (int line = 1; line <= ControlFile::kLines; ++line) control_.SetLine(line, lines[size_t(line - 1)]);
  return lines;
}

// The order matters: reading the file fills control_, which InitDoor and the write check then use,
// and the check comes before the greeting so that nobody types a message that cannot be stored.
void LogoffMessageApp::Run() {
  // The door takes its lines from the file as read here, not reading it again.
  door_.OpenDoor(ReadControlFile(), kControlFileName);
  door_.InitDoor(NearestInt16(control_.Line(7)), NearestInt16(control_.Line(8)), kProductName, 1);
  CheckFilesCanBeWritten();
  Step step = Step::kGreeting;
  // Each step method returns the next step, so the flow is decided in the steps and not here. The
  // loop has no exit of its own: Farewell does not return, which is why its case needs no break.
  for (;;) {
    switch (step) {
      case Step::kGreeting: step = Greeting(); break;
      case Step::kMessageEntry: step = MessageEntry(); break;
      case Step::kReviewMenu: step = ReviewMenu(); break;
      case Step::kListMessage: step = ListMessage(); break;
      case Step::kEditLine: step = EditLine(); break;
      case Step::kQuitConfirm: step = QuitConfirm(); break;
      case Step::kSaveMessage: step = SaveMessage(); break;
      case Step::kOfferLogDownload: step = OfferLogDownload(); break;
      case Step::kDownloadActivityLog: step = DownloadActivityLog(); break;
      case Step::kRecordInActivityLog: step = RecordInActivityLog(); break;
      case Step::kFarewell: Farewell();
    }
  }
}

Step LogoffMessageApp::Greeting() {
  door_.ClearScreen();
  door_.SendColor("\x1b[1;34m");
  door_.SendText(kProductName);
  door_.NewLines(1);
  door_.SendColor("\x1b[1;37m");
  door_.SendText("A logoff message door for your BBS");
  door_.NewLines(1);
  door_.SendColor("\x1b[1;35m");
  door_.SendText("Written by the Halcyron Doorware team");
  door_.NewLines(1);
  door_.SendColor("\x1b[1;31m");
  door_.SendText("Leave a few words for the next callers..");
  door_.NewLines(1);
  door_.NewLines(2);
  door_.SendColor("\x1b[0m");
  return Step::kMessageEntry;
}

// Reached from the log step, whether the caller saved or quit.
void LogoffMessageApp::Farewell() {
  door_.NewLines(2);
  door_.SendColor("\x1b[1;35m");
  door_.SendText("Thanks for leaving your words for the callers who follow you.");
  door_.NewLines(1);
  if (door_.State().ansiEnabled) {
    door_.SendText("\x1b[1;32mThanks for using this \x1b[1;37mHalcyron \x1b[1;32mproduct!");
  } else {
    door_.SendText("Thanks for using this Halcyron product!");
  }
  door_.Pause(2000);
  door_.NewLines(1);
  door_.SendColor("\x1b[0;36m");
  // The ending depends on the bulletins alone: a caller who quit is recorded as not having saved,
  // even when the message went into the log.
  door_.CloseDoor(" ", saved_ ? CallEnd::kFarewell : CallEnd::kQuitWithoutSaving);
}

}  // namespace quorlin
