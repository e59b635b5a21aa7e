#include "platform/files/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorlin {

std::vector<std::string> SplitTextLines(std::string_view contents) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = 0; at < contents.size(); ++at) {
    if (contents[at] != '\r' && contents[at] != '\n') continue;
    lines.emplace_back(contents.substr(start, at - start));
    if (contents[at] == '\r' && at + 1 < contents.size() && contents[at + 1] == '\n') ++at;
    start = at + 1;
  }
  if (start < contents.size()) lines.emplace_back(contents.substr(start));
  return lines;
}

std::string_view WithoutByteOrderMark(std::string_view contents) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (contents.starts_with(kByteOrderMark)) contents.remove_prefix(kByteOrderMark.size());
  return contents;
}

bool ReadWholeFile(const std::string& path, std::string& contents, std::string& reason) {
  contents.clear();
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    reason = std::strerror(errno);
    return false;
  }
  char block[4096];  // control and drop files are small; a big block only grows the stack
  for (;;) {
    const ssize_t count = read(descriptor, block, sizeof block);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      reason = std::strerror(errno);
      close(descriptor);
      return false;
    }
    contents.append(block, size_t(count));
    if (contents.size() > (64u << 20)) break;  // a control or drop file is never this big
  }
  close(descriptor);
  return true;
}

}  // namespace quorlin
