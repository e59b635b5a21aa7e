// The board's signals at each step of a call, raised in-process through the signals
// double: SIGTERM (and SIGINT) close the call with the door's own words, SIGHUP takes
// the line as gone; either way a saved message's record reaches the activity log.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

enum class Raised { kTerminate, kHangup };

const std::string kOffer = "Would you like to download the user activity log? (Y/n): ";
const std::string kRecordEnd = "Subj: Logoff Message\r\n\r\nHello there\r\nSecond line\r\n";

struct Step {
  const char* name;
  std::function<void(Script&)> keys;  // the signal comes at the wait after these
  bool saved;
  const char* message;  // as the system log's line gives it
};

const Step kSteps[] = {
    {"mid-line", [](Script& s) { s.CallerTypes("Hel"); }, false, "message not saved, 1 line lost"},
    {"at the menu", [](Script& s) { s.CallerTypes("Hello there\rSecond line\r\r"); }, false,
     "message not saved, 2 lines lost"},
    {"at the download offer", [](Script& s) { s.CallerTypes("Hello there\rSecond line\r\rs"); }, true,
     "message saved, 2 lines"},
};

TEST(BoardSignals, EndTheCallAtEveryStepAndKeepASavedMessagesRecord) {
  for (const Step& step : kSteps) {
    for (const Raised raised : {Raised::kTerminate, Raised::kHangup}) {
      for (const char* port : {"COM1", "COM0"}) {
        const bool terminate = raised == Raised::kTerminate;
        SCOPED_TRACE(std::string(step.name) + (terminate ? ", terminate, " : ", hangup, ") + port);
        ScriptedCall call;
        call.directory.WriteDropFile(DoorDirectory::DropFileLines(port, "0", "60"));
        const bool remote = std::string(port) == "COM1";
        // In local mode the keys come from the sysop's keyboard.
        Script keys;
        step.keys(keys);
        for (const ScriptedEvent& event : keys.pending) {
          if (remote) {
            call.script.Caller(event.bytes);
          } else {
            call.script.Sysop(event.bytes);
          }
        }
        size_t sentBefore = 0;
        call.script.Then([&] {
          sentBefore = call.CallerBytes().size();
          (terminate ? call.signals.terminate : call.signals.hangup) = true;
        });
        // A key the door must never take: the call has ended before it.
        call.script.Caller("x");
        EXPECT_EQ(call.RunApp(), 0);
        EXPECT_FALSE(call.script.pending.empty()) << "the call went on after the signal";

        const std::string after = WithoutStatusSaves(call.CallerBytes().substr(sentBefore));
        if (remote && terminate) {
          EXPECT_EQ(Visible(after), Visible("Now returning to Test Board..."));
        } else {
          EXPECT_EQ(Visible(after), "") << "a hung-up line, or none, is sent nothing more";
        }
        const std::string log = call.directory.Read("Quorlin.Log");
        if (step.saved) {
          EXPECT_GE(log.size(), kRecordEnd.size());
          EXPECT_EQ(Visible(log.substr(log.size() - std::min(log.size(), kRecordEnd.size()))), Visible(kRecordEnd));
        } else {
          EXPECT_EQ(log, "");
        }
        // The record names the signal; a hangup of a remote call is its lost carrier.
        const std::string end = terminate ? "signal SIGTERM" : remote ? "lost carrier" : "signal SIGHUP";
        ASSERT_EQ(call.systemLog.entries.size(), 1u);
        EXPECT_EQ(call.systemLog.entries[0].line, "node " + call.directory.Path() + ": Carol Jones; " + end + "; " +
                                                      step.message + "; no download; 0 minutes");
      }
    }
  }
}

}  // namespace
}  // namespace quorlin::testing
