#pragma once
// What the system said went wrong, and which open files are one.
#include <string>

namespace quorlin {

// "what: the text of errno", as the sysop reads it.
std::string SystemReason(const std::string& what);

// True when the two descriptors are the same open file (the same device and inode),
// as when standard error is the caller's line too.
bool SameFile(int first, int second);

}  // namespace quorlin
