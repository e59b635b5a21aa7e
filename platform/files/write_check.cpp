#include "platform/files/write_check.h"
#include "platform/files/dos_path.h"
#include "platform/files/file_store.h"
#include "platform/posix/ascii.h"
#include "platform/posix/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace quorlin {
namespace {

// A planned write as its directory's listing answers it.
struct Lookup {
  std::string prefix;     // the directory part as written, with its last '/'; empty for none
  std::string base;       // the name in that directory
  std::string directory;  // what to open: ".", "/" or prefix without its last '/'
  bool listed = false;    // looked up in its directory's listing
  bool found = false;
  bool exact = false;  // found as written
  std::string name;    // as written, or the first entry that matches it in any case
  unsigned char type = DT_UNKNOWN;
};

// Whether a listing of one directory resolves the name as ResolveDosPath would: the
// directory part must exist as written (else its own components are looked up in any
// case) and name the directory that AbsolutePath makes of it, so no "." or ".."
// after a name (a link before ".." leads elsewhere), no empty component, no drive.
bool SplitForListing(std::string_view dosName, Lookup& lookup) {
  const std::string path = DosPathAsWritten(dosName);
  if (path.empty() || path.back() == '/' || path.find('\0') != std::string::npos ||
      path.find("//") != std::string::npos || (path.size() >= 2 && path[1] == ':')) {
    return false;
  }
  const size_t slash = path.rfind('/');
  lookup.prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  lookup.base = slash == std::string::npos ? path : path.substr(slash + 1);
  lookup.directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (lookup.base == "." || lookup.base == "..") return false;
  bool afterName = false;
  for (size_t start = lookup.prefix.front() == '/' ? 1 : 0; start < lookup.prefix.size();) {
    const size_t end = lookup.prefix.find('/', start);
    const std::string_view component = std::string_view(lookup.prefix).substr(start, end - start);
    const bool dots = component == "." || component == "..";
    if (dots && afterName) return false;
    afterName = afterName || !dots;
    start = end + 1;
  }
  return true;
}

// Notes each lookup's entry from one reading of the directory: the name as written
// if it is there, else the first entry that matches it in any case, as a lookup of
// the name alone would find it.
bool ListAndMatch(int directory, std::span<Lookup*> lookups) {
  // On the heap and left unfilled: on the stack, what the kernel writes at its start
  // was the deepest page of a node's stack, and it stays with the node as it waits.
  constexpr size_t kBlockSize = 8192;
  const std::unique_ptr<char[]> entries = std::make_unique_for_overwrite<char[]>(kBlockSize);
  char* const block = entries.get();  // new aligns it for a dirent64
  for (;;) {
    const ssize_t got = getdents64(directory, block, kBlockSize);
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      for (Lookup* lookup : lookups) {
        if (lookup->exact) continue;
        const bool exact = name == lookup->base;
        if (!exact && (lookup->found || !EqualIgnoringAsciiCase(name, lookup->base))) continue;
        lookup->found = true;
        lookup->exact = exact;
        lookup->name = std::string(name);
        lookup->type = entry->d_type;
      }
    }
  }
  for (Lookup* lookup : lookups) lookup->listed = true;
  return true;
}

// A directory listed once for every planned write in it.
struct ListedDirectory {
  std::string path;
  UniqueFd descriptor;
  int takesNewFiles = -1;  // -1 until asked

  bool TakesNewFiles() {
    if (takesNewFiles < 0) takesNewFiles = faccessat(descriptor.Get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
    return takesNewFiles == 1;
  }
};

// The file type of what the lookup found, from the listing or, where it does not
// tell, from the file itself.
unsigned char FoundType(const ListedDirectory& directory, const Lookup& lookup) {
  if (lookup.type != DT_UNKNOWN) return lookup.type;
  struct stat status {};
  if (fstatat(directory.descriptor.Get(), lookup.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISLNK(status.st_mode)) return DT_LNK;
  if (S_ISDIR(status.st_mode)) return DT_DIR;
  return DT_REG;
}

// True when the listing shows the write surely possible; anything else is left to
// the checks of file_store.h, which also tell why.
bool SurelyWritable(ListedDirectory& directory, const Lookup& lookup, PlannedWrite::Kind kind) {
  if (!lookup.found) return directory.TakesNewFiles();
  const unsigned char type = FoundType(directory, lookup);
  if (type == DT_UNKNOWN || type == DT_LNK || type == DT_DIR) return false;
  if (kind == PlannedWrite::Kind::kReplacedWhole) return directory.TakesNewFiles();
  return faccessat(directory.descriptor.Get(), lookup.name.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

bool CheckOnItsOwn(PlannedWrite& write, std::string& reason) {
  write.path = ResolveDosPath(write.dosName);
  return write.kind == PlannedWrite::Kind::kReplacedWhole ? CanReplaceWhole(write.path, reason)
                                                          : CanAppendTo(write.path, reason);
}

}  // namespace

bool CheckWritable(std::span<PlannedWrite> writes, std::string& reason) {
  std::vector<Lookup> lookups(writes.size());
  std::vector<bool> listable(writes.size());
  for (size_t at = 0; at < writes.size(); ++at) listable[at] = SplitForListing(writes[at].dosName, lookups[at]);
  std::vector<ListedDirectory> directories;
  for (size_t at = 0; at < writes.size(); ++at) {
    Lookup& lookup = lookups[at];
    ListedDirectory* directory = nullptr;
    if (listable[at] && !lookup.listed) {
      UniqueFd opened(open(lookup.directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
      std::vector<Lookup*> sameDirectory;
      for (size_t other = at; other < writes.size(); ++other) {
        if (listable[other] && lookups[other].directory == lookup.directory) sameDirectory.push_back(&lookups[other]);
      }
      if (opened && ListAndMatch(opened.Get(), sameDirectory)) {
        directories.push_back({lookup.directory, std::move(opened)});
      }
    }
    if (lookup.listed) {
      for (ListedDirectory& listed : directories) {
        if (listed.path == lookup.directory) directory = &listed;
      }
    }
    if (directory != nullptr && SurelyWritable(*directory, lookup, writes[at].kind)) {
      writes[at].path = lookup.prefix + (lookup.found ? lookup.name : lookup.base);
    } else if (!CheckOnItsOwn(writes[at], reason)) {
      return false;
    }
  }
  return true;
}

}  // namespace quorlin
