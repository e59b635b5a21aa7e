#pragma once
// Text files as DOS wrote them: lines end in CR LF, LF or CR.
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

std::vector<std::string> SplitTextLines(std::string_view contents);
// The contents without the UTF-8 byte-order mark that some editors put at the start.
std::string_view WithoutByteOrderMark(std::string_view contents);
// The most the door reads of a file it takes whole for its settings (a control file, a
// drop file): boards write a few hundred bytes, DOOR.SYS at its longest some 2 KB, so
// a larger file is the wrong file and is refused rather than read.
inline constexpr size_t kMostSettingsFileBytes = 64 * 1024;

// Why the file of the path cannot be read whole as a regular file holding at most
// limit bytes: "larger than 64 KiB".
std::string LargerThanReason(size_t limit);
// What the path names when it is no regular file, as the sysop reads it after the
// path: "a FIFO, not a file", "a socket, not a file", "a device, not a file",
// "Is a directory" (the system's words, as a failed read gives them); empty for a
// regular file or one that cannot be looked at.
std::string NotAFileReason(const std::string& path);
// The system's reason for an open of the path that failed with error; a socket, which
// no open reaches (ENXIO), is named for what it is.
std::string OpenFailureReason(int error, const std::string& path);

// Reads a whole regular file of at most limit bytes; false (with the system's reason,
// or why it is no file the door reads) when it cannot be read. Opened without
// waiting: a FIFO or a device in its place is refused, never read.
bool ReadWholeFile(const std::string& path, size_t limit, std::string& contents, std::string& reason);

// Reads the whole file of a DOS name (platform/files/dos_path.h) as ReadWholeFile
// does, with the settings files' bound: opened as written first and looked up without
// regard to case only when that is not there.
bool ReadDosFile(std::string_view dosName, std::string& contents, std::string& reason);

// As ReadDosFile, for a file that counts only when it holds something: looked at once,
// through its descriptor, and read only when it is a regular file whose size is not 0
// and at most the settings files' bound (kTooLarge otherwise, also for one that grew
// past it while read).
enum class DosFileRead { kRead, kMissing, kEmptyRegularFile, kNothingToRead, kTooLarge };
DosFileRead ReadDosFileHoldingSomething(std::string_view dosName, std::string& contents, std::string& path);

}  // namespace quorlin
