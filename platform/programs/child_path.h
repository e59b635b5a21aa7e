#pragma once
// The PATH of the command lines the door runs: the door's own, with the directory
// where the sender dsz is installed appended, so that a dsz of the sysop's own on
// the PATH still comes first.
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// Where the build installs dsz (lib/quorlin under the install prefix).
std::string_view InstalledSenderDirectory();

// doorPath is the door's PATH, nullptr when unset (the system's default path then).
std::string PathWithSenderDirectory(const char* doorPath, std::string_view senderDirectory);

// The door's environment ("NAME=value" entries) with PATH made as above.
std::vector<std::string> EnvironmentWithSenderDirectory(const char* const* environment,
                                                        std::string_view senderDirectory);

}  // namespace quorlin
