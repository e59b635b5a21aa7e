#pragma once
// Readers for the files the door writes: the activity log and the two bulletins.
// Each reader takes the whole file and says what is wrong with it when it is not
// one whole file in its layout, so a test can show where a file was cut or mixed.
#include <dirent.h>

#include <set>
#include <string>
#include <vector>

namespace quorlin::testing {

struct MessageRecord {
  std::string dateLine;  // "Date: mm-dd-yyyy hh:mm:ss"
  std::string from;      // the caller's full name
  std::vector<std::string> lines;
  bool operator==(const MessageRecord&) const = default;
};

struct ActivityLog {
  std::string problem;  // empty when the log is whole
  std::string boardName;
  std::vector<MessageRecord> records;
};

struct Bulletin {
  std::string problem;  // empty when the file is whole
  MessageRecord message;
  std::string colorEscape;  // ANSI bulletin: the escape in front of every message line
  std::string closingLine;
};

namespace layout {

inline const std::string kStarLine(77, '*');

inline std::vector<std::string> SplitCrLf(const std::string& text, std::string& problem) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) {
    problem = "does not end with CR LF";
    return lines;
  }
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  for (size_t index = 0; index < lines.size(); ++index) {
    if (lines[index].find_first_of("\r\n") != std::string::npos) {
      problem = "line " + std::to_string(index + 1) + " holds a lone CR or LF";
    }
  }
  return lines;
}

// A message line: 1 to 70 characters, each printable ASCII or a CP437 character of
// 128 to 254; never a control character, 127 or 255.
inline bool IsMessageLine(const std::string& line) {
  if (line.empty() || line.size() > 70) return false;
  for (char character : line) {
    const auto code = static_cast<unsigned char>(character);
    if (code < 32 || code == 127 || code == 255) return false;
  }
  return true;
}

inline bool Digits(const std::string& text, size_t at, int low, int high) {
  if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') {
    return false;
  }
  const int value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  return value >= low && value <= high;
}

// "Date: mm-dd-yyyy hh:mm:ss"
inline bool IsDateLine(const std::string& line) {
  if (line.size() != 25 || line.compare(0, 6, "Date: ") != 0) return false;
  const std::string shape = "Date: 00-00-0000 00:00:00";
  for (size_t at = 6; at < shape.size(); ++at) {
    const bool digitWanted = shape[at] == '0';
    const bool digit = line[at] >= '0' && line[at] <= '9';
    if (digitWanted != digit || (!digitWanted && line[at] != shape[at])) return false;
  }
  return Digits(line, 6, 1, 12) && Digits(line, 9, 1, 31) && Digits(line, 17, 0, 23) &&
         Digits(line, 20, 0, 59) && Digits(line, 23, 0, 59);
}

// The three banner lines; prefix is what stands before each frame character.
inline std::string BannerProblem(const std::vector<std::string>& lines, size_t first) {
  if (lines.size() < first + 3) return "the banner box is cut short";
  const std::string bar(69, '\xcd');
  if (lines[first] != "\xd5" + bar + "\xb8") return "banner line 1 is not the top of the box";
  const std::string& title = lines[first + 1];
  if (title.size() != 71 || title.compare(0, 22, "\xb3 Quorlin Version 2.10") != 0 ||
      title.back() != '\xb3') {
    return "banner line 2 is not the title of the box";
  }
  if (lines[first + 2] != "\xd4" + bar + "\xbe") return "banner line 3 is not the bottom of the box";
  return "";
}

// Date, From, To, Subj and the empty line, each line behind its own prefix.
inline std::string HeaderProblem(const std::vector<std::string>& lines, size_t first,
                                 const std::string (&prefixes)[4], MessageRecord& record) {
  if (lines.size() < first + 5) return "message header cut short at line " + std::to_string(lines.size());
  std::string fields[4];
  for (int index = 0; index < 4; ++index) {
    const std::string& line = lines[first + size_t(index)];
    if (line.compare(0, prefixes[index].size(), prefixes[index]) != 0) {
      return "line " + std::to_string(first + size_t(index) + 1) + " lacks its colour: " + line;
    }
    fields[index] = line.substr(prefixes[index].size());
  }
  if (!IsDateLine(fields[0])) return "line " + std::to_string(first + 1) + " is no date line: " + fields[0];
  if (fields[1].compare(0, 6, "From: ") != 0 || fields[1].size() == 6) {
    return "line " + std::to_string(first + 2) + " is no From line: " + fields[1];
  }
  if (fields[2] != "To:   All") return "line " + std::to_string(first + 3) + " is no To line: " + fields[2];
  if (fields[3] != "Subj: Logoff Message") {
    return "line " + std::to_string(first + 4) + " is no Subj line: " + fields[3];
  }
  if (!lines[first + 4].empty())
    return "line " + std::to_string(first + 5) + " is not empty: " + lines[first + 4];
  record.dateLine = fields[0];
  record.from = fields[1].substr(6);
  return "";
}

// The closing part of a bulletin: message lines (each behind colorEscape when the
// bulletin carries one), two empty lines, the closing line behind closingPrefix.
inline std::string BulletinBodyProblem(const std::vector<std::string>& lines, size_t first, bool colored,
                                       const std::string& closingPrefix, Bulletin& bulletin) {
  size_t index = first;
  for (; index < lines.size() && !lines[index].empty(); ++index) {
    std::string text = lines[index];
    if (colored) {
      // "ESC[0;3Nm" (N 1 to 7) or "ESC[1;3Nm" (N 0 to 7): the fifteen message colours.
      const std::string escape = text.substr(0, 7);
      const bool known = escape.size() == 7 && escape.compare(0, 2, "\x1b[") == 0 &&
                         (escape[2] == '0' || escape[2] == '1') && escape.compare(3, 2, ";3") == 0 &&
                         escape[5] >= (escape[2] == '0' ? '1' : '0') && escape[5] <= '7' && escape[6] == 'm';
      if (!known) return "message line " + std::to_string(index + 1) + " lacks a message colour: " + text;
      if (!bulletin.colorEscape.empty() && escape != bulletin.colorEscape) {
        return "message line " + std::to_string(index + 1) + " has another colour";
      }
      bulletin.colorEscape = escape;
      text = text.substr(7);
    }
    if (!IsMessageLine(text)) return "line " + std::to_string(index + 1) + " is no message line: " + text;
    bulletin.message.lines.push_back(text);
  }
  if (bulletin.message.lines.size() > 8) return "more than 8 message lines";
  if (lines.size() != index + 3 || !lines[index].empty() || !lines[index + 1].empty()) {
    return "the two empty lines and the closing line do not end the file (line " + std::to_string(index + 1) +
           ")";
  }
  const std::string& closing = lines[index + 2];
  if (closing.compare(0, closingPrefix.size(), closingPrefix) != 0)
    return "the closing line lacks its colour";
  bulletin.closingLine = closing.substr(closingPrefix.size());
  return "";
}

// A bulletin's lines after its leading form feed; a problem when it has none.
inline std::vector<std::string> BulletinLines(const std::string& text, std::string& problem) {
  if (text.empty() || text[0] != '\x0c') {
    problem = "does not start with a form feed";
    return {};
  }
  return SplitCrLf(text.substr(1), problem);
}

}  // namespace layout

// Quorlin.Log: the creation header, then whole records. An empty text reads as a
// log with no header and no records.
inline ActivityLog ReadActivityLog(const std::string& text) {
  using namespace layout;
  ActivityLog log;
  if (text.empty()) return log;
  const std::vector<std::string> lines = SplitCrLf(text, log.problem);
  if (!log.problem.empty()) return log;
  log.problem = BannerProblem(lines, 0);
  if (!log.problem.empty()) return log;
  const std::string created = "User Activity Log Created from ";
  if (lines.size() < 5 || lines[3] != kStarLine || lines[4].compare(0, created.size(), created) != 0) {
    log.problem = "the creation header is not whole";
    return log;
  }
  log.boardName = lines[4].substr(created.size());
  static const std::string kNoPrefixes[4] = {"", "", "", ""};
  for (size_t index = 5; index < lines.size();) {
    if (lines[index] != kStarLine) {
      log.problem = "line " + std::to_string(index + 1) + " should start a record: " + lines[index];
      return log;
    }
    MessageRecord record;
    log.problem = HeaderProblem(lines, index + 1, kNoPrefixes, record);
    if (!log.problem.empty()) return log;
    index += 6;
    for (; index < lines.size() && lines[index] != kStarLine; ++index) {
      if (!IsMessageLine(lines[index])) {
        log.problem = "line " + std::to_string(index + 1) + " is no message line: " + lines[index];
        return log;
      }
      record.lines.push_back(lines[index]);
    }
    if (record.lines.empty() || record.lines.size() > 8) {
      log.problem = "a record holds " + std::to_string(record.lines.size()) + " message lines";
      return log;
    }
    log.records.push_back(record);
  }
  return log;
}

// The plain bulletin: form feed, banner box, header, message lines, closing line.
inline Bulletin ReadPlainBulletin(const std::string& text) {
  using namespace layout;
  Bulletin bulletin;
  const std::vector<std::string> lines = BulletinLines(text, bulletin.problem);
  if (!bulletin.problem.empty()) return bulletin;
  bulletin.problem = BannerProblem(lines, 0);
  if (!bulletin.problem.empty()) return bulletin;
  static const std::string kNoPrefixes[4] = {"", "", "", ""};
  bulletin.problem = HeaderProblem(lines, 3, kNoPrefixes, bulletin.message);
  if (!bulletin.problem.empty()) return bulletin;
  bulletin.problem = BulletinBodyProblem(lines, 8, false, "", bulletin);
  return bulletin;
}

// The ANSI bulletin: the same layout with its colours.
inline Bulletin ReadAnsiBulletin(const std::string& text) {
  using namespace layout;
  Bulletin bulletin;
  const std::vector<std::string> lines = BulletinLines(text, bulletin.problem);
  if (!bulletin.problem.empty()) return bulletin;
  const std::string bar(69, '\xcd');
  const std::string titleStart = "\x1b[1;37m\xb3\x1b[1;33m\x1b[44m Quorlin Version 2.10";
  const std::string titleEnd = "\x1b[0m\x1b[1;37m\xb3";
  if (lines.size() < 3 || lines[0] != "\x1b[1;37m\xd5\x1b[1;37m" + bar + "\x1b[1;37m\xb8" ||
      lines[1].compare(0, titleStart.size(), titleStart) != 0 || lines[1].size() < titleEnd.size() ||
      lines[1].compare(lines[1].size() - titleEnd.size(), titleEnd.size(), titleEnd) != 0 ||
      lines[2] != "\x1b[1;37m\xd4" + bar + "\xbe") {
    bulletin.problem = "the coloured banner box is not whole";
    return bulletin;
  }
  static const std::string kPrefixes[4] = {"\x1b[1;36m", "\x1b[1;33m", "\x1b[1;32m", "\x1b[1;35m"};
  bulletin.problem = HeaderProblem(lines, 3, kPrefixes, bulletin.message);
  if (!bulletin.problem.empty()) return bulletin;
  bulletin.problem = BulletinBodyProblem(lines, 8, true, "\x1b[1;35m", bulletin);
  return bulletin;
}

// The names in a door directory besides its control file, drop file, log and
// bulletins (and the extra names given): temporary files left behind, for one.
inline std::vector<std::string> StrayFiles(const std::string& directory, std::set<std::string> allowed = {}) {
  allowed.insert({".", "..", "Quorlin.Ctl", "DORINFO1.DEF", "Quorlin.Log", "ANSI.BUL", "PLAIN.BUL"});
  std::vector<std::string> stray;
  if (DIR* listing = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      if (!allowed.count(entry->d_name)) stray.push_back(entry->d_name);
    }
    closedir(listing);
  }
  return stray;
}

}  // namespace quorlin::testing
