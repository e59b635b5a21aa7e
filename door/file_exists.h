#pragma once
// FileExists, as start-up, the text-file display and the application use it, and
// the read of a file that must exist.
#include <string>

namespace quorlin {

// True when a file of the name (a DOS name) exists and is not empty; an empty file
// is removed, so it counts as none from then on.
bool FileExists(const std::string& fileName);
// FileExists and the read of the file in one look at it: true with the contents
// when it exists and is not empty; otherwise whyNot says why, for the sysop (the
// system's reason, or that the file is empty).
bool ReadFileThatExists(const std::string& fileName, std::string& contents, std::string& whyNot);

}  // namespace quorlin
