#pragma once
// Writing the files that several nodes share, so that nothing is lost or half-written:
// a whole file replaced at once, and records appended whole under a lock.
#include <span>
#include <string>
#include <string_view>

#include "platform/files/file_lock.h"

namespace quorlin {

struct FileContents {
  std::string path;
  std::string_view contents;
};

// Writes each file to a temporary file beside its target (beside a symbolic link's
// target, so the link stays a link), and only once all are written renames them over
// their targets, in order. When a file cannot be written, no target is touched and
// no temporary file is left. A directory in a target's place counts as unwritable.
// A temporary file names its writer's process and machine; the temporary files of
// a target that a writer killed midway left are removed by the next writer on that
// machine, those of a writer still running are left alone.
bool ReplaceFilesWhole(std::span<const FileContents> files, std::string& reason);
bool ReplaceFileWhole(const std::string& path, std::string_view contents, std::string& reason);

// Whether the files could be written now, as the functions above and below write them:
// a file replaced whole needs a directory (its link target's) that takes a new file,
// and no directory in its place; a file appended to must take reads and writes, or,
// when it is missing, its directory a new file. False, with what cannot be written,
// named by its absolute path, and the system's reason.
bool CanReplaceWhole(const std::string& path, std::string& reason);
bool CanAppendTo(const std::string& path, std::string& reason);

// Under an exclusive open-file-description lock, waited for as wait says: when the
// file is missing or empty, writes the header first (and sets created); then appends
// the record, if any, in one write. Only a regular file takes records (a FIFO or a
// device would swallow them).
bool AppendWithHeader(const std::string& path, std::string_view header, std::string_view record,
                      bool& created, std::string& reason, const LockWait& wait = {});

}  // namespace quorlin
