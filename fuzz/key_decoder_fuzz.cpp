// The curses key decoder: any sequence of (status, value) results, as wget_wch may
// report them, must give only well-formed key texts.
#include <curses.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/console/key_decoder.h"

namespace {

using quorlin::KeyDecoder;
using quorlin::fuzz::FuzzInput;
using quorlin::fuzz::Require;

// Half of the choices give OK, so most steps carry a character. The default case builds a status
// from four bytes and so reaches values curses does not use.
int Status(FuzzInput& input) {
  switch (input.Byte() % 8) {
    case 0: case 1: case 2: case 3: return OK;
    case 4: case 5: return KEY_CODE_YES;
    case 6: return ERR;
    default: return int(input.Word());
  }
}

wint_t Value(FuzzInput& input) {
  switch (input.Byte() % 4) {
    case 0: case 1: return wint_t(input.Byte());
    // The remainder keeps the code from KEY_MIN to KEY_MAX; codes outside that range come through
    // the four-byte case.
    case 2: return wint_t(KEY_MIN + input.Byte() % (KEY_MAX - KEY_MIN + 1));  // curses key codes
    default: return wint_t(input.Word());
  }
}

// One ordinary character (1-255), or code 0 and a scan code.
void CheckKey(const std::string& key) {
  if (key.size() == 1) {
    Require(key[0] != '\0', "a one-byte key is NUL");
  } else {
    // An empty key also lands here and fails, since its size is not 2.
    Require(key.size() == 2 && key[0] == '\0', "a key is neither one character nor an extended key");
  }
}

// Drains the decoder until it has no key left, checking each key before it is moved into keys. The
// count covers this call alone, while keys may already hold earlier ones.
size_t TakeAll(KeyDecoder& decoder, std::vector<std::string>& keys) {
  size_t count = 0;
  while (auto key = decoder.TakeKey()) {
    CheckKey(*key);
    keys.push_back(std::move(*key));
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  KeyDecoder decoder(input.Byte() & 1);
  std::vector<std::string> keys;
  while (!input.Empty()) {
    if (input.Byte() % 16 == 0) {
      decoder.Flush();
      Require(!decoder.HoldsEscape(), "an Escape is still held after Flush");
      // Every earlier step drained the decoder, so a key taken here was released by this Flush.
      Require(TakeAll(decoder, keys) <= 1, "Flush gave more than the held Escape");
      continue;
    }
    // If the input ended with the byte above, both reads give 0 and the decoder is fed OK with
    // value 0.
    const int status = Status(input);
    const wint_t value = Value(input);
    // Read before Feed, which may change it; both checks below need the state from before.
    const bool escapeWasHeld = decoder.HoldsEscape();
    decoder.Feed(status, value);
    // A list of its own, so the checks see just what this one result gave.
    std::vector<std::string> fed;
    Require(TakeAll(decoder, fed) <= 2, "one result gave more than two keys");
    // Printable ASCII with no Escape waiting comes through as itself.
    if (status == OK && value >= 32 && value <= 126 && !escapeWasHeld) {
      Require(fed.size() == 1 && fed[0] == std::string(1, char(value)), "a printable character was changed");
    }
    if (status != OK && status != KEY_CODE_YES) {
      Require(fed.empty() && decoder.HoldsEscape() == escapeWasHeld, "an ignored status changed the decoder");
    }
    keys.insert(keys.end(), fed.begin(), fed.end());
  }
  // The input may end with an Escape still held, so it is flushed out before the decoder must be
  // empty.
  decoder.Flush();
  TakeAll(decoder, keys);
  Require(!decoder.HoldsEscape() && !decoder.TakeKey(), "keys left after the last Flush");
  return 0;
}
