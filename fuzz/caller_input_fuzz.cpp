// A whole call whose caller bytes and sysop keys come from the input, each after a
// pause it chooses: any bytes on the line or keys on the keyboard, in any character
// set, must end the call normally and leave whole files whose message lines hold
// text only (no control character, no escape sequence, no torn character).
#include <cstddef>
#include <cstdint>
#include <string>

#include "exe/file_layouts.h"
#include "fuzz/fuzz_call.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace quorlin;
using quorlin::fuzz::FuzzInput;
using quorlin::fuzz::Require;

// A key as the sysop keyboard gives it: one character, or code 0 and a scan code.
std::string SysopKey(FuzzInput& input) {
  const uint8_t choice = input.Byte();
  const char code = char(input.Byte());
  if (choice & 1) return std::string{'\0', code};
  return std::string(1, code == '\0' ? ' ' : code);
}

void Arrange(testing::Script& script, FuzzInput& input) {
  int64_t pauseMs = 0;
  while (!input.Empty()) {
    switch (input.Byte() % 8) {
      case 0: case 1: case 2: script.Caller(std::string(input.Chunk(16)), pauseMs); break;
      case 3: case 4: script.CallerTypes(std::string(input.Chunk(16))); break;
      case 5: script.Sysop(SysopKey(input), pauseMs); break;
      case 6: pauseMs = int64_t(input.Byte()) * 1000; continue;
      case 7: script.Hangup(pauseMs); break;
    }
    pauseMs = 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorlin::fuzz::PrepareDirectory(
      "TEST BBS\r\nSAM\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nCAROL\r\nJONES\r\n"
      "SPRINGFIELD, IL\r\n1\r\n50\r\n60\r\n");
  FuzzInput input(data, size);
  const int status = quorlin::fuzz::RunCall([&input](testing::Script& script) { Arrange(script, input); });
  Require(status == kExitNormal, "the call did not end normally");
  const testing::DoorDirectory& directory = quorlin::fuzz::Directory();
  Require(testing::ReadActivityLog(directory.Read("Quorlin.Log")).problem.empty(), "the log is not whole text");
  if (directory.Exists("PLAIN.BUL")) {
    Require(testing::ReadPlainBulletin(directory.Read("PLAIN.BUL")).problem.empty(), "a bulletin is not whole text");
    Require(testing::ReadAnsiBulletin(directory.Read("ANSI.BUL")).problem.empty(), "a bulletin is not whole text");
  }
  return 0;
}
