// Splitting arguments by a table of flags, and the --help text from the same table.
#include "tools/common/command_line.h"

#include <algorithm>
#include <cstdio>

#include "tools/common/text.h"

namespace cmdline {

namespace {

using toolrules::kMaxSide;
constexpr std::size_t kHelpColumn = 28;  // where descriptions start in --help

// Splits the shown names at commas and keeps the trimmed ones that start with '-': "INPUT, -i,
// --input" gives "-i" and "--input". With no comma left, find's npos clamps to the size, so the
// last name is taken and the loop ends.
std::vector<std::string> namesOf(const Flag& flag) {
  std::vector<std::string> names;
  std::size_t from = 0;
  while (from <= flag.names.size()) {
    const std::size_t comma = std::min(flag.names.find(',', from), flag.names.size());
    const std::string name = tooltext::trimmed(flag.names.substr(from, comma - from));
    if (!name.empty() && name[0] == '-') names.push_back(name);
    from = comma + 1;
  }
  return names;
}

// The flag that takes positional arguments by a bare name ("INPUT"), or null.
const Flag* positionalFlag(const Command& command) {
  for (const Section& section : command.sections) {
    for (const Flag& flag : section.flags) {
      // The first row whose names do not start with '-' is the one that takes bare arguments.
      if (!flag.names.empty() && flag.names[0] != '-') {
        return &flag;
      }
    }
  }
  return nullptr;
}

// " (did you mean "--size"?)" for a name close to one of the table's; empty otherwise.
std::string nearestFlag(const Command& command, const std::string& name) {
  // Only long names from titled sections are offered as suggestions.
  std::vector<std::string> names;
  for (const Section& section : command.sections) {
    if (section.title.empty()) continue;  // a flag for the tool's own use is never offered
    for (const Flag& flag : section.flags) {
      for (const std::string& candidate : namesOf(flag)) {
        if (candidate.rfind("--", 0) == 0) names.push_back(candidate);
      }
    }
  }
  return tooltext::didYouMean(name, names);
}

const Flag* findFlag(const Command& command, const std::string& name, std::string& canonical) {
  for (const Section& section : command.sections) {
    for (const Flag& flag : section.flags) {
      const std::vector<std::string> names = namesOf(flag);
      for (const std::string& candidate : names) {
        if (candidate != name) continue;
        // The canonical name is the row's last name: "-o" in "-o, --output" gives "--output".
        canonical = names.back();
        return &flag;
      }
    }
  }
  return nullptr;
}

// `text` with every line after the first indented to the help column.
std::string indented(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    // Each newline is followed by kHelpColumn blanks, so every later line of a description lines
    // up with its first.
    if (c == '\n') out += std::string(kHelpColumn, ' ');
  }
  return out;
}

std::string flagLine(const Flag& flag) {
  std::string left = "  " + flag.names + (flag.value.empty() ? "" : " " + flag.value);
  // "  -o, --output FILE" is 19 characters and is padded to 28. Text of 28 characters or more ends
  // its line, and the description starts on the next one at the column.
  if (left.size() + 1 > kHelpColumn) {
    left += "\n";
    left += std::string(kHelpColumn, ' ');
  } else {
    left.resize(kHelpColumn, ' ');
  }
  return left + indented(flag.help) + "\n";
}

}  // namespace

bool split(const Command& command, const std::vector<std::string>& args,
           std::vector<Argument>& out, std::string& error, std::string* unknownFlag) {
  std::vector<Argument> parsed;
  bool flagsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", any argument not starting with '-', and everything after "--" become positional.
    // Their entry comes from positionalFlag and may be null.
    if (flagsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.push_back({std::string(), arg, positionalFlag(command)});
      continue;
    }
    if (arg == "--") {
      flagsEnded = true;
      continue;
    }
    std::string name = arg, value;
    const auto equals = arg.find('=');
    // Only long flags split at '=': "-o=x" is looked up whole and fails as unknown.
    const bool inlineValue = arg.rfind("--", 0) == 0 && equals != std::string::npos;
    if (inlineValue) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    std::string canonical;
    const Flag* flag = findFlag(command, name, canonical);
    if (!flag) {
      error = "unknown option " + tooltext::quotedName(name) + nearestFlag(command, name) +
              "; see --help";
      if (unknownFlag) *unknownFlag = name;
      return false;
    }
    if (flag->value.empty() && inlineValue) {
      error = name + " takes no value";
      return false;
    }
    if (!flag->value.empty() && !inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value: " + flag->value;
        return false;
      }
      // The next argument is taken as the value even when it starts with '-'.
      value = args[++i];
    }
    parsed.push_back({canonical, value, flag});
  }
  // `out` is written only when every argument was accepted.
  out = std::move(parsed);
  return true;
}

bool apply(const Command& command, const std::vector<Argument>& arguments, std::string& error) {
  for (const Argument& argument : arguments) {
    // Positional arguments without a taking flag go to command.positional.
    const Take& take = argument.entry ? argument.entry->take : command.positional;
    if (!take) {
      error = argument.flag.empty()
                  ? "unexpected argument " + tooltext::quotedName(argument.value) + "; see --help"
                  : argument.flag + " is in the option table without a destination";
      return false;
    }
    if (!take(argument.value, error)) return false;
  }
  return true;
}

bool parse(const Command& command, const std::vector<std::string>& args, std::string& error,
           std::string* unknownFlag) {
  std::vector<Argument> arguments;
  // Every argument is checked by split before any destination runs. apply can still stop partway,
  // leaving the earlier values already stored.
  return split(command, args, arguments, error, unknownFlag) && apply(command, arguments, error);
}

Take store(std::string& field) {
  // The field is captured by reference, so it must outlive the returned Take.
  return [&field](const std::string& value, std::string&) {
    field = value;
    return true;
  };
}

Take storeOnce(std::string& field, const std::string& what) {
  return [&field, what](const std::string& value, std::string& error) {
    // An empty field counts as unset, so a field that starts with a non-empty default refuses even
    // the first value.
    if (!field.empty()) {
      error = "one " + what + " only (" + tooltext::quotedName(field) + ", then " +
              tooltext::quotedName(value) + ")";
      return false;
    }
    field = value;
    return true;
  };
}

Take raise(bool& field) {
  return [&field](const std::string&, std::string&) {
    field = true;
    return true;
  };
}

std::string helpText(const Command& command) {
  std::string text;
  const std::string lead = "Usage: ";
  std::size_t from = 0;
  while (from < command.usage.size()) {
    // A line that starts with a blank goes on with the form above it.
    const std::size_t end = std::min(command.usage.find('\n', from), command.usage.size());
    const std::string line = command.usage.substr(from, end - from);
    const std::string indent(lead.size(), ' ');
    // With name "tool", the first form gets "Usage: " and the other forms 7 blanks. A continuation
    // line gets 7 + 5 blanks.
    if (line.rfind(' ', 0) == 0) {
      text += indent + std::string(command.name.size() + 1, ' ') + tooltext::trimmed(line) + "\n";
    } else {
      text += (from == 0 ? lead : indent) + command.name + " " + line + "\n";
    }
    // After the last line, end equals the size, so `from` passes it and the loop stops.
    from = end + 1;
  }
  text += "\n" + command.about + "\n";
  for (const Section& section : command.sections) {
    if (section.title.empty()) continue;
    text += "\n" + section.title + ":\n";
    for (const Flag& flag : section.flags) text += flagLine(flag);
    if (!section.text.empty()) text += section.text + "\n";
  }
  if (!command.closing.empty()) text += "\n" + command.closing + "\n";
  return text;
}

int usageError(const Command& command, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", command.name.c_str(), message.c_str(),
               command.name.c_str());
  return toolrules::kExitUsage;
}

bool parseSize(const std::string& text, const std::string& flag, int& width, int& height,
               std::string& error) {
  // Lowercasing lets "1920X1080" through; the split is at the first 'x'.
  const std::string lowered = tooltext::lowerCase(text);
  const auto x = lowered.find('x');
  long long w = 0, h = 0;
  if (x == std::string::npos || !tooltext::parseWhole(lowered.substr(0, x), w) ||
      !tooltext::parseWhole(lowered.substr(x + 1), h) || w < 1 || h < 1 || w > kMaxSide ||
      h > kMaxSide) {
    error = flag + " needs WIDTHxHEIGHT with each side from 1 to " + std::to_string(kMaxSide) +
            " (e.g. 1920x1080), got " + tooltext::quotedName(text);
    return false;
  }
  // Both sides are within 1 to kMaxSide here, then narrowed to int.
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace cmdline
