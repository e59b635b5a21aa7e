/*
 * Copies an environment while taking out its PATH entries, then adds a single PATH at the end,
 * built from the first one found or, without one, from the system's default.
 */
#include "platform/programs/child_path.h"

#include <unistd.h>

#ifndef QUORLIN_SENDER_DIR
#error "the build names the sender's directory in QUORLIN_SENDER_DIR"
#endif

namespace quorlin {
namespace {

// The equals sign keeps names that merely begin the same, such as PATHEXT, from matching.
constexpr std::string_view kPathEntry = "PATH=";

std::string DefaultPath() {
  const size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/usr/bin:/bin";
  std::string path(size, '\0');
  confstr(_CS_PATH, path.data(), size);
  // confstr counts the terminating null in its size, so a 13-character path gives 14 and the last
  // byte is dropped.
  path.resize(size - 1);
  return path;
}

}  // namespace

std::string_view InstalledSenderDirectory() { return QUORLIN_SENDER_DIR; }

std::string PathWithSenderDirectory(const char* doorPath, std::string_view senderDirectory) {
  // An empty PATH stays the current directory, as an empty entry means.
  std::string path = doorPath != nullptr ? doorPath : DefaultPath();
  path += ':';
  path += senderDirectory;
  return path;
}

std::vector<std::string> EnvironmentWithSenderDirectory(const char* const* environment,
                                                        std::string_view senderDirectory) {
  std::vector<std::string> result;
  const char* doorPath = nullptr;
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with(kPathEntry)) {
      // Points into the caller's entry, past the five characters of the prefix; later duplicates
      // are dropped.
      if (doorPath == nullptr) doorPath = *entry + kPathEntry.size();
    } else {
      result.emplace_back(*entry);
    }
  }
  result.push_back(std::string(kPathEntry) + PathWithSenderDirectory(doorPath, senderDirectory));
  return result;
}

}  // namespace quorlin
