#pragma once
// Names of things one process on one machine owns (node sockets, temporary files),
// "<pid>@<host>", so that another process can tell whether the owner still runs.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace quorlin {

// This machine's name as it goes into such names: letters, digits, '-' and '.'.
// Host names repeat (cloned machines are all "localhost"), so the start of the
// machine id goes with it where there is one.
const std::string& HostTag();

// "<pid>@<this machine>" for this process.
std::string OwnerTag();

// The process id in "<pid>@<this machine>"; 0 when the text is not such a name or
// names another machine.
pid_t PidOnThisHost(std::string_view owner);

// True while the process runs (or a process of that id does, which a test cannot tell apart).
bool ProcessRuns(pid_t pid);

}  // namespace quorlin
