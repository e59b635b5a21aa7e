// Drop-file and control-file text: the item splitter, the number and name helpers
// applied to every item, and the line splitter of the control file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/door.h"
#include "fuzz/fuzz_check.h"
#include "platform/files/text_file.h"

namespace {

using quorlin::fuzz::Require;

bool IsLineEnd(char character) { return character == '\r' || character == '\n'; }

// Items the splitter must give: one per comma and per line end (CR LF counts once),
// plus a last one when a comma or something other than blanks follows the last line end.
size_t ExpectedItemCount(std::string_view contents) {
  size_t count = 0;
  bool pending = false;
  for (size_t at = 0; at < contents.size(); ++at) {
    const char character = contents[at];
    if (IsLineEnd(character)) {
      if (character == '\r' && at + 1 < contents.size() && contents[at + 1] == '\n') ++at;
      ++count;
      pending = false;
    } else if (character == ',') {
      ++count;
      pending = true;
    } else if (character != ' ') {
      pending = true;
    }
  }
  return count + (pending ? 1 : 0);
}

void CheckItem(std::string item) {
  Require(item.empty() || item.front() != ' ', "an item starts with a blank");
  for (char character : item) {
    Require(!IsLineEnd(character) && character != ',', "an item holds a separator");
  }
  const std::string original = item;
  quorlin::CapitaliseWords(item);
  Require(item.size() == original.size(), "CapitaliseWords changed the length");
  for (size_t at = 0; at < item.size(); ++at) {
    const char before = original[at], after = item[at];
    const bool letter = (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z');
    if (!letter) {
      Require(after == before, "CapitaliseWords changed a character that is no letter");
      continue;
    }
    const bool startsWord = at == 0 || original[at - 1] == ' ';
    Require(startsWord ? (after >= 'A' && after <= 'Z') : (after >= 'a' && after <= 'z'),
            "CapitaliseWords gave the wrong case");
    Require((after | 0x20) == (before | 0x20), "CapitaliseWords changed a letter");
  }

  const double number = quorlin::LeadingNumber(original);
  Require(number == number && number >= -1e12 - 1 && number <= 1e12 + 1, "LeadingNumber out of range");
  const int16_t nearest = quorlin::NearestInt16(original);
  const int16_t truncated = quorlin::TruncatedInt16(original);
  const int difference = int(nearest) - int(truncated);
  Require(difference >= -1 && difference <= 1, "NearestInt16 and TruncatedInt16 differ by more than one");
  // A short run of digits is read exactly.
  if (!original.empty() && original.size() <= 4 &&
      original.find_first_not_of("0123456789") == std::string::npos) {
    Require(nearest == std::stoi(original) && truncated == nearest, "a plain number misread");
  }
}

// The lines, each followed by one line end (CR LF, CR or LF), make up the contents exactly.
void CheckTextLines(std::string_view contents) {
  const std::vector<std::string> lines = quorlin::SplitTextLines(contents);
  size_t at = 0;
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    Require(contents.substr(at, line.size()) == line, "a line is not the text at its place");
    for (char character : line) Require(!IsLineEnd(character), "a line holds a line end");
    at += line.size();
    if (at == contents.size()) {
      Require(index + 1 == lines.size(), "lines after the end of the text");
      break;
    }
    Require(IsLineEnd(contents[at]), "a line does not end at a line end");
    if (contents[at] == '\r' && at + 1 < contents.size() && contents[at + 1] == '\n') ++at;
    ++at;
  }
  Require(at == contents.size(), "text left over after the last line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> items = quorlin::SplitDorInfoItems(contents);
  Require(items.size() == ExpectedItemCount(contents), "wrong number of items");
  for (const std::string& item : items) CheckItem(item);
  CheckTextLines(contents);
  return 0;
}
