#pragma once
// FileExists, as start-up, the text-file display and the application use it.
#include <string>

namespace quorlin {

// True when a file of the name (a DOS name) exists and is not empty; an empty file
// is removed, so it counts as none from then on.
bool FileExists(const std::string& fileName);

}  // namespace quorlin
