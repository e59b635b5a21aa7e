/*
 * Turns the door's arguments into one CommandLine that says whether to run, show help or the
 * version, or refuse. getopt_long walks the arguments and the loop in ParseCommandLine stores
 * their values; the first mistake found ends the loop through Refused. When the door is to run,
 * Contradiction then looks at the options together, since a node number can be valid by itself and
 * still have no drop file name. Nothing is printed here: the caller gets the action and the
 * refusal text to act on.
 */
#include "main/options.h"

#include <getopt.h>

#include "door/drop_file.h"

namespace quorlin {
namespace {

constexpr int kHighestNode = 32767;  // the node is a 16-bit number in the door state

// Starts from a fresh CommandLine, so a refusal carries none of the options read before the
// mistake.
CommandLine Refused(std::string refusal) {
  CommandLine commandLine;
  commandLine.action = CommandLine::Action::kRefuse;
  commandLine.refusal = std::move(refusal);
  return commandLine;
}

// 1 to kHighestNode, written as plain decimal digits; 0 when the text is not one.
int16_t NodeNumber(std::string_view text) {
  // Five characters at most keep the number at 99999 or below, so the int cannot overflow. Leading
  // zeros count towards the length: "00012" is node 12, while "000012" is turned away.
  if (text.empty() || text.size() > 5) return 0;
  int number = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return 0;
    number = number * 10 + (digit - '0');
  }
  // "32768" passes the digit loop and becomes 0 here; the range is tested before the number is
  // narrowed to 16 bits.
  return number >= 1 && number <= kHighestNode ? int16_t(number) : int16_t{0};
}

// What the options say together; empty when they make sense.
std::string Contradiction(const CommandLine& commandLine) {
  const StartupOptions& startup = commandLine.startup;
  if (!startup.dropFile.empty() && !DropFileNameOf(startup.dropFile)) {
    return "cannot tell what kind of drop file \"" + startup.dropFile +
           "\" is: its name must be DOOR32.SYS, DOOR.SYS or DORINFO<n>.DEF";
  }
  // Without a drop file path the node number has to supply the DORINFO name: --node 40 alone is
  // refused, while --node 40 with a path to DOOR.SYS passes.
  if (startup.dropFile.empty() && startup.node > 0 && DorInfoFileName(startup.node).empty()) {
    return "node " + std::to_string(startup.node) +
           " has no DORINFO<n>.DEF name (nodes 1 to 36 have); name its drop file with --drop-file";
  }
  return "";
}

// The option as written, without a value joined to it: "--drop-file" of "--drop-file=".
std::string OptionName(const std::string& given) { return given.substr(0, given.find('=')); }

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  // Long options return the same letters as the short ones, so one switch serves both. The letters
  // h, V, H and c are missing from the short list given to getopt_long, so -h is an unknown option
  // while --help works. The row of nulls ends the table.
  static const option kOptions[] = {
      {"drop-file", required_argument, nullptr, 'd'}, {"node", required_argument, nullptr, 'n'},
      {"line", required_argument, nullptr, 'l'},      {"door-dir", required_argument, nullptr, 'D'},
      {"help", no_argument, nullptr, 'h'},            {"version", no_argument, nullptr, 'V'},
      {"headless", no_argument, nullptr, 'H'},        {"real-name", no_argument, nullptr, 'r'},
      {"charset", required_argument, nullptr, 'c'},
      {nullptr, 0, nullptr, 0}};
  CommandLine commandLine;
  opterr = 0;  // the refusal below says what is wrong, once
  optind = 1;
  for (;;) {
    // getopt_long moves optind on, so its earlier value is kept for the text that refusals quote.
    const int previous = optind;
    const int option = getopt_long(argc, argv, ":d:n:l:D:r", kOptions, nullptr);
    if (option == -1) break;
    const std::string given = previous < argc ? argv[previous] : "";
    // An empty value is a mistake in the board's command line, not an option left out.
    const bool takesValue = option == 'd' || option == 'n' || option == 'l' || option == 'D' || option == 'c';
    // takesValue is tested first because optarg may be null for an option without a value, and for
    // the ':' and '?' results.
    if (takesValue && *optarg == '\0') return Refused("option " + OptionName(given) + " has an empty value");
    switch (option) {
      case 'd': commandLine.startup.dropFile = optarg; break;
      case 'n':
        commandLine.startup.node = NodeNumber(optarg);
        // 0 can stand for a failed conversion because no valid node has that number.
        if (commandLine.startup.node == 0) {
          return Refused("\"" + std::string(optarg) + "\" is not a node number (1 to 32767)");
        }
        break;
      case 'l': {
        std::string reason;
        commandLine.line = ParseLineAddress(optarg, reason);
        if (!commandLine.line) return Refused("--line " + std::string(optarg) + ": " + reason);
        commandLine.lineText = optarg;
        break;
      }
      case 'D': commandLine.doorDirectory = optarg; break;
      case 'H': commandLine.headless = true; break;
      case 'r': commandLine.startup.realName = true; break;
      case 'c': {
        const std::optional<Charset> charset = CharsetNamed(optarg);
        if (!charset) {
          return Refused("--charset " + std::string(optarg) + ": the caller's character set is cp437, utf-8 or auto");
        }
        commandLine.startup.charset = *charset;
        break;
      }
      // Parsing goes on after --help or --version, so a mistake later in the line still refuses,
      // and the last of the two wins.
      case 'h': commandLine.action = CommandLine::Action::kHelp; break;
      case 'V': commandLine.action = CommandLine::Action::kVersion; break;
      // The colon that starts the short option string makes getopt_long return ':' for a missing
      // value; without it this mistake would be reported as an unknown option.
      case ':': return Refused("option " + given + " needs a value");
      default: return Refused("unknown option " + given);
    }
  }
  if (optind < argc) return Refused("unexpected argument \"" + std::string(argv[optind]) + "\"");
  // Help and version are given even when the other options contradict one another, as in --help
  // --node 40.
  if (commandLine.action != CommandLine::Action::kRun) return commandLine;
  const std::string contradiction = Contradiction(commandLine);
  return contradiction.empty() ? commandLine : Refused(contradiction);
}

// Nothing ties this text to kOptions or to the ranges checked above, so a change there needs the
// same change here.
std::string UsageText() {
  return "Usage: quorlin [OPTION]...\n"
         "A logoff-message door. Started without options in the door's directory, it reads\n"
         "Quorlin.Ctl there and DORINFO1.DEF from the directory its first line names.\n"
         "\n"
         "  -d, --drop-file PATH  the board's drop file: DOOR32.SYS, DOOR.SYS or DORINFO<n>.DEF\n"
         "                        (told apart by name, in any case); line 1 of Quorlin.Ctl\n"
         "                        is then not used\n"
         "  -n, --node N          the board's node number; without -d, read DORINFO<n>.DEF\n"
         "                        (1-9, 0 for node 10, a for 11, ...) from line 1's directory\n"
         "  -l, --line LINE       the caller's line, for every port and over DOOR32.SYS:\n"
         "                        stdio, fd:N, a device path or tcp:HOST:PORT, each may\n"
         "                        follow telnet: (the door is then the telnet server)\n"
         "  -D, --door-dir DIR    the door's directory, where Quorlin.Ctl is\n"
         "  -r, --real-name       publish the caller's real name where the drop file gives\n"
         "                        an alias too (DOOR32.SYS, DOOR.SYS); the alias otherwise\n"
         "      --headless        no local screen, whatever standard input is (the board's\n"
         "                        own terminal): the node is watched with quorlin-monitor\n"
         "      --charset SET     the caller's character set: cp437, utf-8, or auto (the\n"
         "                        default: told by the caller's first key above ASCII)\n"
         "      --help            show this text and end\n"
         "      --version         show the version and end\n"
         "\n"
         "Exit status 64: the command line cannot be followed; the line is not touched.\n";
}

}  // namespace quorlin
