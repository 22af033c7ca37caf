// The tools' core (tools/common): the argument rules every tool follows, the parameter layer
// against a made-up plug-in's list, and the process runner with real child processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/params.h"
#include "tools/common/process.h"

namespace {

// ---- the command line ----

// Where the example's flags go.
struct ExampleOptions {
  // Each store() destination overwrites the one before it, so only the last --output or --size
  // given survives; flags raised with raise() stay true once set.
  std::string output, size;
  bool quiet = false, hidden = false;
  std::vector<std::string> files;
};

// Every destination captures `o` by reference, so `o` must outlive the returned command. The
// untitled second section holds --hidden, which helpText leaves out and didYouMean never offers.
// In the usage text a line starting with two blanks continues the previous form under its
// arguments, while any other line starts a new form with the program name again.
cmdline::Command exampleCommand(ExampleOptions& o) {
  return {"pellux-example",
          "[FILE] [options]\n  [--more]\n--help",
          "An example.",
          {{"Options",
            {{"-o, --output", "FILE", "where to write\nsecond line", cmdline::store(o.output)},
             {"--size", "WxH", "a size",
              [&o](const std::string& value, std::string& error) {
                // The message is written on every call, but parse reports it only when the
                // destination returns false; here that happens only for "0x0", and the value is
                // stored even then.
                error = "--size is too small";
                o.size = value;
                return value != "0x0";
              }},
             {"--quiet", "", "no value", cmdline::raise(o.quiet)},
             {"-h, --help", "", "this text", nullptr}},
            ""},
           {"", {{"--hidden", "", "", cmdline::raise(o.hidden)}}, ""}},
          "The end.",
          [&o](const std::string& value, std::string&) {
            // Positionals arrive here in the order given. This includes a lone "-" and everything
            // after "--".
            o.files.push_back(value);
            return true;
          }};
}

// The static options keep the references captured in the command valid for the whole run; nothing
// reads them, so this form serves the tests that only split arguments or render help.
const cmdline::Command& exampleCommand() {
  static ExampleOptions unused;
  static const cmdline::Command command = exampleCommand(unused);
  return command;
}

// Each argument is written as [flag=value]. A positional has an empty flag ("[=in.png]") and a
// value-less flag an empty value ("[--quiet=]"). A short flag shows as its long form, as the -o
// case expects.
std::string joined(const std::vector<cmdline::Argument>& args) {
  std::string text;
  for (const cmdline::Argument& arg : args) text += "[" + arg.flag + "=" + arg.value + "]";
  return text;
}

TEST(ToolCommandLine, EveryToolSplitsArgumentsByTheSameRules) {
  struct Case {
    std::vector<std::string> args;
    const char* parsed;  // the arguments as split, or empty when refused
    const char* says;    // a part of the message when refused
  };
  const Case cases[] = {
      {{"--size", "64x36"}, "[--size=64x36]", ""},
      {{"--size=64x36"}, "[--size=64x36]", ""},
      {{"-o", "a.png", "--output=b.png"}, "[--output=a.png][--output=b.png]", ""},
      {{"--output", "-x"}, "[--output=-x]", ""},  // a value may start with '-'
      {{"in.png", "-", "--quiet"}, "[=in.png][=-][--quiet=]", ""},
      {{"--", "--quiet", "-o"}, "[=--quiet][=-o]", ""},
      {{"--hidden"}, "[--hidden=]", ""},
      {{"--size"}, "", "--size needs a value: WxH"},
      {{"--quiet=yes"}, "", "--quiet takes no value"},
      {{"--shiny"}, "", "unknown option \"--shiny\"; see --help"},
      {{"--sze"}, "", "unknown option \"--sze\" (did you mean \"--size\"?); see --help"},
      {{"--quite"}, "", "(did you mean \"--quiet\"?)"},
      {{"--hiden"}, "", "unknown option \"--hiden\"; see --help"},  // never offered
      {{"-q"}, "", "unknown option \"-q\""},
      {{"--\x1b[2J"}, "", "unknown option \"--\\x1B[2J\""},  // never raw to the terminal
  };
  for (const Case& c : cases) {
    std::vector<cmdline::Argument> out;
    std::string error;
    const bool ok = cmdline::split(exampleCommand(), c.args, out, error);
    // An empty expected split marks a case that must be refused; its `says` text then has to
    // appear somewhere in the message.
    EXPECT_EQ(ok, c.parsed[0] != '\0') << c.args[0] << ": " << error;
    if (ok) {
      EXPECT_EQ(joined(out), c.parsed) << c.args[0];
    } else {
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
  }
}

// Each value reaches the destination its table entry names, in the order given; a refusal
// stops the parse with the destination's message; a flag without a destination is caught
// by name (the entry cannot be written without one, so only an empty one can reach here).
TEST(ToolCommandLine, EveryValueGoesWhereItsEntrySays) {
  ExampleOptions o;
  std::string error;
  // The flags are interleaved with positionals to show that neither disturbs the order of the
  // other.
  ASSERT_TRUE(cmdline::parse(exampleCommand(o),
                             {"a.png", "-o", "x.png", "--quiet", "b.png", "--output=y.png",
                              "--hidden", "--size", "4x4"},
                             error))
      << error;
  // -o x.png was given first and --output=y.png later, so the later value wins.
  EXPECT_EQ(o.output, "y.png");
  EXPECT_EQ(o.size, "4x4");
  EXPECT_TRUE(o.quiet);
  EXPECT_TRUE(o.hidden);
  EXPECT_EQ(o.files, (std::vector<std::string>{"a.png", "b.png"}));

  ExampleOptions refused;
  // The refusal of "0x0" stops the parse before --quiet, so quiet stays false.
  EXPECT_FALSE(cmdline::parse(exampleCommand(refused), {"--size", "0x0", "--quiet"}, error));
  EXPECT_EQ(error, "--size is too small");
  EXPECT_FALSE(refused.quiet);  // nothing after a refusal is taken

  ExampleOptions lacking;
  // The message names the entry by its long name even though -h was typed.
  EXPECT_FALSE(cmdline::parse(exampleCommand(lacking), {"--quiet", "-h"}, error));
  EXPECT_EQ(error, "--help is in the option table without a destination");
}

TEST(ToolCommandLine, HelpHasOneLayoutAndHidesTheUntitledSection) {
  // The description column starts after 28 characters, e.g. "  --size WxH" (12) plus 16 blanks. A
  // description's second line is indented to the same column.
  const std::string help = cmdline::helpText(exampleCommand());
  EXPECT_EQ(help,
            "Usage: pellux-example [FILE] [options]\n"
            "                      [--more]\n"
            "       pellux-example --help\n"
            "\n"
            "An example.\n"
            "\n"
            "Options:\n"
            "  -o, --output FILE         where to write\n"
            "                            second line\n"
            "  --size WxH                a size\n"
            "  --quiet                   no value\n"
            "  -h, --help                this text\n"
            "\n"
            "The end.\n");
}

TEST(ToolCommandLine, SizesAreWidthByHeightWithinLimits) {
  int width = 0, height = 0;
  std::string error;
  // An upper-case X is accepted as the separator.
  EXPECT_TRUE(cmdline::parseSize("1920X1080", "--size", width, height, error)) << error;
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  // The bad inputs cover, in order: a zero side, a side over the limit, no digits, a missing
  // height, a negative side and three parts. The message names whichever flag was passed in.
  for (const char* bad : {"0x10", "16385x2", "wide", "10x", "-1x5", "1x2x3"}) {
    EXPECT_FALSE(cmdline::parseSize(bad, "--window", width, height, error)) << bad;
    EXPECT_NE(error.find("--window needs WIDTHxHEIGHT"), std::string::npos) << error;
  }
}

// ---- the parameter layer ----

host::ParamInfo param(std::uint32_t index, const char* name, std::uint32_t type,
                      std::vector<std::string> options = {}, float low = 0.0f,
                      float high = 1.0f) {
  host::ParamInfo p;
  p.index = index;
  p.name = name;
  p.type = type;
  p.min = low;
  p.max = high;
  // Host values are 0, 2, 4, … rather than the indices, so a test can tell an option's index from
  // its host value.
  for (std::size_t k = 0; k < options.size(); ++k) p.optionValues.push_back(float(k) * 2.0f);
  p.options = std::move(options);
  return p;
}

namespace type = host::paramtype;

const std::vector<host::ParamInfo>& someParams() {
  // "mix" and "Mix" make the exact-versus-any-case order visible. Tint, Tint_g and Tint_b form a
  // red/green/blue run that a colour setting fills.
  static const std::vector<host::ParamInfo> list = {
      param(0, "Mode", type::kOption, {"Soft Glow", "Hard Edge", "Neon"}),
      param(1, "Count", type::kInteger, {}, 1.0f, 8.0f),
      param(2, "Invert", type::kBoolean),
      param(3, "mix", type::kStandard),
      param(4, "Mix", type::kStandard),
      param(5, "Tint", type::kRed),
      param(6, "Tint_g", type::kGreen),
      param(7, "Tint_b", type::kBlue),
      param(8, "Caption", type::kText),
      param(9, "Empty", type::kOption),  // an option list with no elements
  };
  return list;
}

TEST(ToolParams, NamesMatchExactlyFirstThenIgnoringCase) {
  const auto& list = someParams();
  ASSERT_NE(params::findByName(list, "Mix"), nullptr);
  // "Mix" matches index 4 exactly, even though "mix" at index 3 would match first when case is
  // ignored; "COUNT" matches only when case is ignored.
  EXPECT_EQ(params::findByName(list, "Mix")->index, 4u);
  EXPECT_EQ(params::findByName(list, "mix")->index, 3u);
  EXPECT_EQ(params::findByName(list, "COUNT")->index, 1u);
  EXPECT_EQ(params::findByName(list, "Counts"), nullptr);
  // Only the red entry starts a colour; the green entry after it does not.
  EXPECT_TRUE(params::startsColor(list, 5));
  EXPECT_FALSE(params::startsColor(list, 6));
}

TEST(ToolParams, DidYouMeanNamesOnlyAClosePlaceToLook) {
  const std::vector<std::string> names = {"Dot Waves", "Neon Lines", "Lines", "Glitch Scan"};
  struct Case {
    const char* typed;
    const char* suggested;  // empty: no suggestion
  };
  const Case cases[] = {
      {"neon", "Neon Lines"},   // contained
      {"Lnes", "Lines"},        // a letter missing
      {"Glitch Scna", "Glitch Scan"},
      {"dot wave", "Dot Waves"},
      {"zzz", ""},              // nothing close
      {"Lines", ""},            // already a name: nothing to suggest
      {"", ""},
  };
  for (const Case& c : cases) {
    // The result is either empty or the whole phrase with a leading blank, ready to be appended to
    // an error message.
    const std::string said = params::didYouMean(c.typed, names);
    if (c.suggested[0] == '\0') {
      EXPECT_EQ(said, "") << c.typed;
    } else {
      EXPECT_EQ(said, std::string(" (did you mean \"") + c.suggested + "\"?)") << c.typed;
    }
  }
}

TEST(ToolParams, ValuesFromTextFollowTheParametersType) {
  const auto& list = someParams();
  struct Case {
    std::size_t param;
    const char* text;
    bool ok;
    float value;        // when ok
    const char* says;   // when refused
  };
  // "hard edge" is option 1, whose host value is 1 × 2 = 2.0; "2" is read as option index 2,
  // giving 4.0. With three options, "3" is out of range.
  const Case cases[] = {
      {0, "hard edge", true, 2.0f, ""},  // an option's host value, by name in any case
      {0, "2", true, 4.0f, ""},          // or by number
      {0, "Neo", false, 0, "(did you mean \"Neon\"?)"},
      {0, "3", false, 0, "0 to 2"},
      {1, "4", true, 4.0f, ""},
      {1, "4.5", false, 0, "whole number"},
      {1, "9", false, 0, "between 1 and 8"},
      {2, "On", true, 1.0f, ""},
      {2, "false", true, 0.0f, ""},
      {2, "maybe", false, 0, "switch"},
      {4, "0.25", true, 0.25f, ""},
      {4, "nan", false, 0, "needs a number"},
      {9, "0", false, 0, "without options"},
  };
  for (const Case& c : cases) {
    float value = -1.0f;
    std::string error;
    EXPECT_EQ(params::valueFromText(list[c.param], c.text, value, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    } else {
      EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
    }
  }
  // Host values are 0, 2 and 4. For 2.9 the nearest is 2 (index 1); for 3.1 it is 4 (index 2).
  EXPECT_EQ(params::nearestOption(list[0], 2.9f), 1u);
  EXPECT_EQ(params::nearestOption(list[0], 3.1f), 2u);
}

TEST(ToolParams, SettingsResolveColoursAndNameTheValidChoices) {
  // "tint" finds Tint ignoring case and "#ff0080" expands into three values for indices 5 to 7.
  // Blue is 0x80 = 128, which gives 128/255. "Neon" follows as option 2, host value 4.0.
  std::vector<params::ParamValue> values;
  std::string error;
  ASSERT_TRUE(params::resolveSettings({{"tint", "#ff0080"}, {"Mode", "Neon"}}, someParams(),
                                      values, error))
      << error;
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].index, 5u);
  EXPECT_EQ(values[2].index, 7u);
  EXPECT_FLOAT_EQ(values[2].value, 128.0f / 255.0f);
  EXPECT_EQ(values[3].value, 4.0f);

  EXPECT_FALSE(params::resolveSettings({{"Invrt", "on"}}, someParams(), values, error));
  EXPECT_NE(error.find("unknown parameter \"Invrt\" (did you mean \"Invert\"?)"),
            std::string::npos)
      << error;
  // A text goes as it is written, blanks inside and all.
  ASSERT_TRUE(params::resolveSettings({{"Caption", "hello, world #1"}}, someParams(), values, error))
      << error;
  // The earlier calls left four entries in `values`; one entry now shows that each call leaves
  // only its own results.
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].index, 8u);
  EXPECT_EQ(values[0].text, "hello, world #1");
}

// ---- the process runner ----

std::string temporaryPath() {
  char path[] = "/tmp/pellux-tool-common-test-XXXXXX";
  // mkstemp creates the file and fills in the X's. The descriptor is closed at once and only the
  // path is kept.
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

std::string fileText(const std::string& path) {
  // Reads the whole file; a file that cannot be opened gives an empty string.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ToolProcess, PipesCarryBytesBothWaysAndExitsAreTold) {
  toolproc::Process reader;
  toolproc::Streams from;
  from.pipe = toolproc::Streams::Pipe::FromChild;
  std::string error, messages;
  // printf writes exactly 11 bytes with no newline, which the read below expects.
  ASSERT_TRUE(reader.start({"printf", "frame bytes"}, from, error)) << error;
  std::uint8_t buffer[64] = {};
  EXPECT_EQ(reader.read(buffer, sizeof buffer), 11u);  // fewer only at the end
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 11), "frame bytes");
  EXPECT_TRUE(reader.finish(messages, error)) << error;

  const std::string out = temporaryPath();
  toolproc::Process writer;
  toolproc::Streams to;
  to.pipe = toolproc::Streams::Pipe::ToChild;
  // The pipe feeds the child's input, and its output goes to the file at outputPath.
  to.outputPath = out;
  ASSERT_TRUE(writer.start({"cat"}, to, error)) << error;
  const std::string sent = "raw frames";
  ASSERT_TRUE(writer.write(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size(), error));
  EXPECT_TRUE(writer.finish(messages, error)) << error;
  // The file is read only after finish, once cat has exited.
  EXPECT_EQ(fileText(out), sent);
  std::remove(out.c_str());

  toolproc::Process failing;
  // Default streams: no pipe to or from the child.
  ASSERT_TRUE(failing.start({"sh", "-c", "echo broken >&2; exit 3"}, toolproc::Streams(), error));
  EXPECT_FALSE(failing.finish(messages, error));
  EXPECT_EQ(error, "exit status 3");
  // echo wrote "broken\n"; the collected messages come back without the trailing newline.
  EXPECT_EQ(messages, "broken");
}

TEST(ToolProcess, AMissingProgramIsToldApart) {
  toolproc::Process missing;
  std::string error;
  // notFound separates "no such program" from other start failures.
  EXPECT_FALSE(missing.start({"pellux-no-such-program"}, toolproc::Streams(), error));
  EXPECT_TRUE(missing.notFound());
  EXPECT_NE(error.find("pellux-no-such-program"), std::string::npos) << error;
  EXPECT_FALSE(missing.running());
}

TEST(ToolProcess, ADroppedProcessKillsAndReapsItsChild) {
  // The pid is kept outside the scope so it can be checked after the Process is destroyed.
  pid_t child = -1;
  {
    toolproc::Process sleeper;
    std::string error;
    ASSERT_TRUE(sleeper.start({"sleep", "30"}, toolproc::Streams(), error)) << error;
    child = sleeper.pid();
    ASSERT_GT(child, 0);
    // Signal 0 only tests whether the pid exists; nothing is delivered.
    EXPECT_EQ(kill(child, 0), 0) << "running while held";
  }
  // Reaped: the pid is gone, not a zombie waiting for us.
  errno = 0;
  // A zombie would still answer 0, so ESRCH shows the destructor both ended the child and waited
  // for it.
  EXPECT_EQ(kill(child, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
