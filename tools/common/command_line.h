#pragma once
// The command line of every tool: one table of flags gives both the parsing and the
// --help text, so the three tools follow the same rules and show the same layout.
//
// The rules:
//   --flag value and --flag=value are the same; a flag without a value refuses "=value";
//   a flag that takes a value takes the next argument, whatever it looks like;
//   "--" ends the flags; "-" alone and anything not starting with '-' is a positional
//   argument; an unknown flag, a missing value or a bad value is a usage error: the tool
//   prints "TOOL: MESSAGE" and "Try 'TOOL --help'." on standard error and exits with 2.

#include <string>
#include <vector>

namespace cmdline {

constexpr int kExitUsage = 2;

struct Flag {
  std::string names;  // as --help shows them: "-o, --output"; a name without '-' is a
                      // positional argument shown beside the flags ("INPUT, -i, --input")
  std::string value;  // what follows it in --help ("FILE"); empty for a flag without value
  std::string help;   // its description; '\n' starts another line
};

// A heading and its flags, or a paragraph of text when it has no flags. A section without
// a title is left out of --help: flags for a tool's own use.
struct Section {
  std::string title;
  std::vector<Flag> flags;
  std::string text;  // after the flags
};

struct Command {
  std::string name;   // "pellux-render"
  std::string usage;  // the forms after the name, one per line; a line that starts with a
                      // blank goes on with the form above
  std::string about;  // what the tool does
  std::vector<Section> sections;
  std::string closing;  // after the sections
};

// One argument as given: a flag by its last name ("--output" for -o) with its value, or a
// positional argument (empty `flag`).
struct Argument {
  std::string flag;
  std::string value;
};

// Splits `args` (without the program name) by the command's flags. False with a message
// on a usage error; an unknown flag is also named in `unknownFlag` when given.
bool split(const Command& command, const std::vector<std::string>& args,
           std::vector<Argument>& out, std::string& error, std::string* unknownFlag = nullptr);

// The --help text.
std::string helpText(const Command& command);

// Prints a usage error as every tool does and returns kExitUsage.
int usageError(const Command& command, const std::string& message);

// "1920x1080" -> 1920, 1080, each side from 1 to 16384; `flag` names it in the message.
bool parseSize(const std::string& text, const std::string& flag, int& width, int& height,
               std::string& error);

}  // namespace cmdline
