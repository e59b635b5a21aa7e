#pragma once
// Paths the system keeps for the process: its working directory, a link's target.
// Read into strings that take what the path takes: a PATH_MAX array on the stack
// would push every call below it a page deeper, and a waiting node keeps that page.
#include <string>

namespace quorlin {

// The absolute path of the working directory; empty when it cannot be read
// (removed, or longer than the system says).
std::string WorkingDirectory();

// The text of the symbolic link at `link`; empty when it is no link, cannot be read
// or is longer than a path may be.
std::string LinkTarget(const std::string& link);

}  // namespace quorlin
