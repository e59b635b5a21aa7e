#pragma once
// The check, before a call begins, that the files its save writes can be written:
// each DOS name resolved once, so that the save writes where the check looked.
#include <span>
#include <string>
#include <string_view>

namespace quorlin {

struct PlannedWrite {
  enum class Kind { kReplacedWhole, kAppended };
  std::string dosName;
  Kind kind;
  std::string path;  // set by CheckWritable: the name as ResolveDosPath resolves it
};

// Resolves each name as ResolveDosPath does and tells, as CanReplaceWhole and
// CanAppendTo do, whether all could be written now; false with the first failure's
// reason. Names in one directory share one listing of it and one look at whether it
// takes new files; a name whose directory cannot be listed, a symbolic link and
// whatever looks unwritable are judged by those functions themselves.
bool CheckWritable(std::span<PlannedWrite> writes, std::string& reason);

}  // namespace quorlin
