#include "layout/callgrind_addresses.h"

#include <map>
#include <sstream>
#include <utility>

namespace quorlin::bench {
namespace {

// "ob=(3) /path" names object 3 at its first use; "ob=(3)" refers to it later.
// Returns the object's path.
std::string ObjectOf(const std::string& line, std::map<std::string, std::string>& objects) {
  const size_t open = line.find('('), close = line.find(')');
  if (open == std::string::npos || close == std::string::npos) return "";
  const std::string id = line.substr(open + 1, close - open - 1);
  if (close + 2 <= line.size()) objects[id] = line.substr(close + 2);
  return objects[id];
}

}  // namespace

std::set<uint64_t> ExecutedAddresses(const std::string& profileText, const std::string& objectName) {
  std::set<uint64_t> addresses;
  std::map<std::string, std::string> objects;
  std::string object;
  uint64_t address = 0;  // positions are given absolute (0x...) or relative to the last (+n, -n, *)
  // The line after "calls=" is the cost of a call, at its call site: the caller's own
  // instructions have lines of their own when they run.
  bool callCost = false;
  std::istringstream lines(profileText);
  for (std::string line; std::getline(lines, line);) {
    const bool afterCalls = std::exchange(callCost, line.starts_with("calls="));
    if (line.starts_with("ob=")) {
      object = ObjectOf(line, objects);
    } else if (line.starts_with("cob=")) {
      ObjectOf(line, objects);  // a call's target object; the costs that follow stay the caller's
    } else if (line.starts_with("0x")) {
      address = std::stoull(line, nullptr, 16);
    } else if (line.starts_with("+") || line.starts_with("-")) {
      address += uint64_t(std::stoll(line));
    } else if (!line.starts_with("*")) {
      continue;
    }
    if (afterCalls) continue;
    if (object.ends_with(objectName) && !line.starts_with("ob=") && !line.starts_with("cob=")) addresses.insert(address);
  }
  return addresses;
}

}  // namespace quorlin::bench
