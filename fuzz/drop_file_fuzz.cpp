// Drop-file and control-file text: the readers of every drop-file kind, the number
// and name helpers applied to every item, and the line splitter of the control file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/drop_file.h"
#include "fuzz/fuzz_check.h"
#include "platform/files/text_file.h"
#include "platform/screen/cp437.h"

namespace {

using quorlin::fuzz::Require;

bool IsLineEnd(char character) { return character == '\r' || character == '\n'; }

// A name joined from a first and a last name may start with their blank.
void CheckItem(std::string item, bool joinedName = false) {
  Require(joinedName || item.empty() || item.front() != ' ', "an item starts with a blank");
  for (char character : item) {
    const auto code = static_cast<unsigned char>(character);
    Require(code >= 32 && code != 127, "an item holds a control character");
  }
  const std::string original = item;
  quorlin::CapitaliseWords(item);
  Require(item.size() == original.size(), "CapitaliseWords changed the length");
  for (size_t at = 0; at < item.size(); ++at) {
    const char before = original[at], after = item[at];
    const bool letter = quorlin::Cp437IsLower(before) || quorlin::Cp437IsUpper(before);
    if (!letter) {
      Require(after == before, "CapitaliseWords changed a character that is no letter");
      continue;
    }
    const bool startsWord = at == 0 || original[at - 1] == ' ';
    Require(startsWord ? quorlin::Cp437IsUpper(after) : quorlin::Cp437IsLower(after),
            "CapitaliseWords gave the wrong case");
    Require(quorlin::Cp437Lower(after) == quorlin::Cp437Lower(before) &&
                quorlin::Cp437Upper(after) == quorlin::Cp437Upper(before),
            "CapitaliseWords changed a letter");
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

// The items a reader took: no separator left where it splits, no control character
// anywhere, none starting with a blank.
void CheckItems(quorlin::DropFileKind kind, const quorlin::DropFileContents& dropFile) {
  const quorlin::DorInfoItems& items = dropFile.items;
  for (const std::string* text : {&items.boardName, &items.port, &items.speed, &items.parity, &items.dataBits,
                                  &items.stopBits, &items.networkType, &items.callerCity, &items.callerState,
                                  &items.securityLevel}) {
    CheckItem(*text);
  }
  const bool joined = kind == quorlin::DropFileKind::kDorInfo;
  CheckItem(items.sysopName, joined);
  CheckItem(items.callerName, joined);
  if (kind == quorlin::DropFileKind::kDorInfo) {
    Require(items.speed.find(',') == std::string::npos, "the speed holds a comma");
  }
  Require(items.callerCity.find(',') == std::string::npos, "the city holds a comma");
}

// A kind's reader refuses a file shorter than the kind and takes one of enough lines
// unless it says what else is wrong with it (another kind's lines, a port or comm
// type that names no line).
void CheckKind(quorlin::DropFileKind kind, std::string_view contents) {
  using Fault = quorlin::DropFileFault;
  quorlin::DropFileContents dropFile;
  Fault fault;
  fault.found = "untouched";
  const bool read = quorlin::ReadDropFileText(kind, contents, dropFile, &fault);
  const size_t lines = quorlin::SplitTextLines(quorlin::WithoutByteOrderMark(contents)).size();
  const bool enoughLines = lines >= quorlin::MinimumDropFileLines(kind);
  if (read) {
    Require(enoughLines, "a file shorter than its kind was taken");
    CheckItems(kind, dropFile);
    return;
  }
  Require(!fault.found.empty() && fault.found != "untouched", "a refusal says nothing of why");
  Require(fault.kind != Fault::Kind::kTooFewLines || !enoughLines, "a file of enough lines was refused as short");
  Require(fault.kind != Fault::Kind::kUnusableValue || enoughLines, "a short file was refused for a value");
  Require(fault.kind != Fault::Kind::kOtherKind || fault.otherKind != kind, "a file was refused as its own kind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  for (const auto kind : {quorlin::DropFileKind::kDorInfo, quorlin::DropFileKind::kDoor32,
                          quorlin::DropFileKind::kDoorSys}) {
    CheckKind(kind, contents);
  }
  CheckTextLines(contents);
  return 0;
}
