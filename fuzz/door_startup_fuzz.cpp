// A whole call of the door over the test doubles with the input as DORINFO1.DEF:
// start-up, status line, greeting, a saved message, the log and the farewell.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/drop_file.h"
#include "fuzz/fuzz_call.h"

namespace {

using namespace quorlin;
using quorlin::fuzz::FileHolds;
using quorlin::fuzz::Require;

// A remote caller with time to spare saved the message: whatever the names and
// numbers around it, it must be in both bulletins and in the log.
void CheckMessageKept(const DorInfoItems& items) {
  std::string port = items.port;
  for (char& character : port) character = char(std::toupper(static_cast<unsigned char>(character)));
  if (port == "COM0" || items.minutesLeft < 5) return;
  Require(FileHolds("ANSI.BUL", "Hello there") && FileHolds("PLAIN.BUL", "Hello there"),
          "the message missed a bulletin");
  Require(FileHolds("Quorlin.Log", "Hello there"), "the message missed the log");
}

// Whatever bytes the names held, the record's sender line holds no control character.
void CheckSenderClean() {
  const std::string log = quorlin::fuzz::Directory().Read("Quorlin.Log");
  const size_t from = log.find("\r\nFrom: ");
  if (from == std::string::npos) return;
  const size_t end = log.find("\r\n", from + 2);
  for (size_t at = from + 2; at < end && at < log.size(); ++at) {
    const auto code = static_cast<unsigned char>(log[at]);
    Require(code >= 32 && code != 127, "a control character reached the log");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string contents(reinterpret_cast<const char*>(data), size);
  quorlin::fuzz::PrepareDirectory(contents);
  const int status = quorlin::fuzz::RunCall([](testing::Script& script) {
    script.CallerTypes("Hello there\r\r").CallerTypes("s").CallerTypes("5\r").CallerTypes("n");
  });
  // Whatever the drop file holds, the door ends in one of the ways it knows.
  if (contents.empty()) {
    Require(status == kExitDropFileMissing, "an empty drop file was not taken as missing");
    return 0;
  }
  DropFileContents dropFile;
  DropFileFault fault;
  if (!ReadDropFileText(DropFileKind::kDorInfo, contents, dropFile, &fault)) {
    if (fault.kind == DropFileFault::Kind::kTooFewLines) {
      Require(status == kExitDropFileShort, "a short drop file was not refused");
    } else {
      Require(status == kExitDropFileUnusable, "a drop file of another kind or with no usable port was not refused");
    }
  } else {
    Require(status == kExitNormal, "a full drop file did not give a normal end");
    CheckMessageKept(dropFile.items);
    CheckSenderClean();
  }
  return 0;
}
