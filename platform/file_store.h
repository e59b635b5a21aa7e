#pragma once
// Writing the files that several nodes share, so that nothing is lost or half-written:
// a whole file replaced at once, and records appended whole under a lock.
#include <string>
#include <string_view>

namespace quorlin {

// Writes the contents to a temporary file beside the target (beside a symbolic
// link's target, so the link stays a link) and renames it over the target. On
// failure the old file is untouched and the temporary file is gone.
bool ReplaceFileWhole(const std::string& path, std::string_view contents, std::string& reason);

// Under an exclusive open-file-description lock: when the file is missing or
// empty, writes the header first (and sets created); then appends the record, if
// any, in one write.
bool AppendWithHeader(const std::string& path, std::string_view header, std::string_view record,
                      bool& created, std::string& reason);

}  // namespace quorlin
