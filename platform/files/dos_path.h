#pragma once
// File names written for DOS (from the control file and the board's drop file),
// turned into host paths.
#include <string>
#include <string_view>

namespace quorlin {

// Both '\' and '/' separate directories; the result uses '/'. When the name does
// not exist as written, each component is looked up without regard to case, from
// the current directory (or / for an absolute name); from the first component that
// cannot be found on, the rest is kept as written, so a file still to be created
// lands in the right directory. A name starting with a drive ("C:") has no meaning
// here and only gets its separators turned. An empty name gives an empty path.
std::string ResolveDosPath(std::string_view dosName);
// The name with its separators turned, as a first try before ResolveDosPath looks it up.
std::string DosPathAsWritten(std::string_view dosName);

// A host path made absolute from the current directory, "." and ".." taken out, as
// the sysop is told where the door looked; links are not followed.
std::string AbsolutePath(const std::string& path);

}  // namespace quorlin
