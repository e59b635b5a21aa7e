#pragma once
// Text files as DOS wrote them: lines end in CR LF, LF or CR.
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

std::vector<std::string> SplitTextLines(std::string_view contents);
// The contents without the UTF-8 byte-order mark that some editors put at the start.
std::string_view WithoutByteOrderMark(std::string_view contents);
// Reads a whole file; false (with the system's reason) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& contents, std::string& reason);

// Reads the whole file of a DOS name (platform/files/dos_path.h): opened as written
// first and looked up without regard to case only when that is not there, and opened
// without waiting, so that a FIFO or a device named by mistake never holds the door.
bool ReadDosFile(std::string_view dosName, std::string& contents, std::string& reason);

// As ReadDosFile, for a file that counts only when it holds something: looked at once,
// through its descriptor, and read only when it is no directory and its size is not 0.
enum class DosFileRead { kRead, kMissing, kEmptyRegularFile, kNothingToRead };
DosFileRead ReadDosFileHoldingSomething(std::string_view dosName, std::string& contents, std::string& path);

}  // namespace quorlin
