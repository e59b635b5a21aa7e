/*
 * Derives two candidate helper directories from the path of the running program, without checking
 * that they exist.
 */
#include "platform/posix/helper_places.h"
#include "platform/posix/system_paths.h"

#include <unistd.h>

namespace quorlin {
namespace {

std::string ProgramDirectory() {
  const std::string program = LinkTarget("/proc/self/exe");
  if (program.empty()) return ".";
  // "/opt/bin/quorlin" gives "/opt/bin"; "/quorlin" gives "", which still forms "/lib/quorlin/".
  return program.substr(0, program.rfind('/'));
}

}  // namespace

std::array<std::string, 2> HelperPlaces() {
  const std::string directory = ProgramDirectory();
  return {directory + "/lib/quorlin/", directory + "/../lib/quorlin/"};
}

}  // namespace quorlin
