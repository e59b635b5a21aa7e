// A whole call of the door over the test doubles with the input as DORINFO1.DEF:
// start-up, status line, greeting, a saved message, the log and the farewell.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_call.h"

namespace {

using namespace quorlin;
using quorlin::fuzz::FileHolds;
using quorlin::fuzz::Require;

// A remote caller with time to spare saved the message: whatever the names and
// numbers around it, it must be in both bulletins and in the log.
void CheckMessageKept(const std::vector<std::string>& items) {
  std::string port = items[3];
  for (char& character : port) character = char(std::toupper(static_cast<unsigned char>(character)));
  if (port == "COM0" || NearestInt16(items[15]) < 5) return;
  Require(FileHolds("ANSI.BUL", "Hello there") && FileHolds("PLAIN.BUL", "Hello there"),
          "the message missed a bulletin");
  Require(FileHolds("Quorlin.Log", "Hello there"), "the message missed the log");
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
  } else if (SplitDorInfoItems(contents).size() < 16) {
    Require(status == kExitDropFileShort, "a short drop file was not refused");
  } else {
    Require(status == kExitNormal, "a full drop file did not give a normal end");
    CheckMessageKept(SplitDorInfoItems(contents));
  }
  return 0;
}
