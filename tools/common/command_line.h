#pragma once
// The command line of every tool: one table of flags gives the parsing, where each value
// goes and the --help text, so the three tools follow the same rules and show the same
// layout, and a flag cannot be listed without a destination.
//
// The rules:
//   --flag value and --flag=value are the same; a flag without a value refuses "=value";
//   a flag that takes a value takes the next argument, whatever it looks like;
//   "--" ends the flags; "-" alone and anything not starting with '-' is a positional
//   argument; an unknown flag (with the nearest name when one is close), a missing value
//   or a bad value is a usage error: the tool prints "TOOL: MESSAGE" and "Try 'TOOL
//   --help'." on standard error and exits with 2.

#include <functional>
#include <string>
#include <vector>

#include "tools/common/rules.h"

namespace cmdline {

// Where a flag's value goes: it takes the value (empty for a flag without one) into the
// tool's options, false with a message for a value it refuses.
using Take = std::function<bool(const std::string& value, std::string& error)>;

struct Flag {
  // The destination is part of the entry: there is no entry without one.
  Flag(std::string shownNames, std::string shownValue, std::string description, Take destination)
      : names(std::move(shownNames)), value(std::move(shownValue)), help(std::move(description)),
        take(std::move(destination)) {}
  std::string names;  // as --help shows them: "-o, --output"; a name without '-' is a
                      // positional argument shown beside the flags ("INPUT, -i, --input")
  std::string value;  // what follows it in --help ("FILE"); empty for a flag without value
  std::string help;   // its description; '\n' starts another line
  Take take;
};

// Destinations for the plain cases: the value as it is, a switch turned on, a choice.
Take store(std::string& field);
// The value into an empty field; a second one is refused: "one WHAT only (A, then B)".
Take storeOnce(std::string& field, const std::string& what);
Take raise(bool& field);
template <typename T>
Take setTo(T& field, T choice) {
  return [&field, choice](const std::string&, std::string&) {
    field = choice;
    return true;
  };
}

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
  // Arguments that are not flags, when no flag takes them by a bare name; empty: refused.
  Take positional;
};

// One argument as given: a flag by its last name ("--output" for -o) with its value, or a
// positional argument (empty `flag`); `entry` is its row of the table (null for a
// positional argument that no flag takes).
struct Argument {
  std::string flag;
  std::string value;
  const Flag* entry = nullptr;
};

// Splits `args` (without the program name) by the command's flags. False with a message
// on a usage error; an unknown flag is also named in `unknownFlag` when given.
bool split(const Command& command, const std::vector<std::string>& args,
           std::vector<Argument>& out, std::string& error, std::string* unknownFlag = nullptr);
// Hands each argument, in order, to its destination; false with the first refusal. A flag
// without a destination is refused by name, so a table that lacks one fails every parse.
bool apply(const Command& command, const std::vector<Argument>& arguments, std::string& error);
// split, then apply.
bool parse(const Command& command, const std::vector<std::string>& args, std::string& error,
           std::string* unknownFlag = nullptr);

// The --help text.
std::string helpText(const Command& command);

// Prints a usage error as every tool does and returns kExitUsage.
int usageError(const Command& command, const std::string& message);

// "1920x1080" -> 1920, 1080, each side from 1 to toolrules::kMaxSide; `flag` names it in
// the message.
bool parseSize(const std::string& text, const std::string& flag, int& width, int& height,
               std::string& error);

}  // namespace cmdline
