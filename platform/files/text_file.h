#pragma once
// Text files as DOS wrote them: lines end in CR LF, LF or CR.
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

std::vector<std::string> SplitTextLines(std::string_view contents);
// The contents without the UTF-8 byte-order mark that some editors put at the start.
std::string_view WithoutByteOrderMark(std::string_view contents);
// Reads a whole file; false (with the system's reason) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& contents, std::string& reason);

}  // namespace quorlin
