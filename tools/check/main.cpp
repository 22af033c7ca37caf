// pellux-check: runs every check on a plug-in, each in a child process, prints one line per
// check (failures first) and writes the JSON and JUnit reports asked for.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "check.h"
#include "tools/common/command_line.h"
#include "tools/common/crash_guard.h"
#include "tools/common/output_file.h"
#include "tools/common/rules.h"
#include "tools/common/text.h"

namespace check {
namespace {

// Text longer than nine characters is refused before parsing, so the value always fits an int. The
// bounds are inclusive: "--cycles 1" gives "--cycles needs a count from 2 to 100000".
bool parseCount(const std::string& text, const char* flag, int low, int high, int& out,
                std::string& error) {
  long long value = 0;
  if (text.size() <= 9 && tooltext::parseWhole(text, value) && value >= low && value <= high) {
    out = static_cast<int>(value);
    return true;
  }
  error = std::string(flag) + " needs a count from " + std::to_string(low) + " to " +
          std::to_string(high);
  return false;
}

// The option actions hold o and help by reference, so parse fills them in, and both must outlive
// the table. The second group, with no title or help text, carries --child, which the parent side
// uses to run one check in this same program.
cmdline::Command command(Options& o, bool& help) {
  return {
      "pellux-check",
      "PLUGIN [options]",
      "Checks an FFGL plug-in (.so, or a Windows .dll for its imports) as hosts meet it: its\n"
      "info record and parameters, the GL state it leaves, what it leaks, how long its calls\n"
      "take, untidy hosts, determinism. Each check runs in a process of its own, so a crash\n"
      "or a hang is reported as a finding. Exit status: 0 when every check passes, 1 when one\n"
      "fails, 2 for a usage error.",
      {{"Options",
        {{"PLUGIN, --plugin", "PATH", "the plug-in file",
          cmdline::storeOnce(o.pluginPath, "plug-in file")},
         {"--junit", "FILE", "write a JUnit XML report (one test case per check)",
          cmdline::store(o.junitPath)},
         {"--json", "FILE", "write a JSON report", cmdline::store(o.jsonPath)},
         {"--cycles", "N",
          "instantiate, process, deinstantiate cycles of the leak check\n(default 10)",
          [&o](const std::string& v, std::string& e) {
            // At least 2 cycles, so the leak check always has more than one cycle to compare.
            return parseCount(v, "--cycles", 2, 100000, o.cycles, e);
          }},
         {"--frames", "N",
          "frames of one instance for the leak and time checks (default 30)",
          [&o](const std::string& v, std::string& e) {
            return parseCount(v, "--frames", 2, 100000, o.frames, e);
          }},
         {"--size", "WxH", "the output and input size (default 320x180)",
          [&o](const std::string& v, std::string& e) {
            return cmdline::parseSize(v, "--size", o.width, o.height, e);
          }},
         {"--timeout", "SECONDS", "the longest one call may take (default 10)",
          [&o](const std::string& v, std::string& e) {
            double seconds = 0.0;
            // Accepts seconds above 0 up to 3600; a NaN fails both comparisons and is refused.
            if (tooltext::parseReal(v, seconds) && seconds > 0.0 && seconds <= 3600.0) {
              o.timeoutSeconds = seconds;
              return true;
            }
            e = "--timeout needs a number of seconds above 0, at most 3600";
            return false;
          }},
         {"-h, --help", "", "this text", cmdline::raise(help)}},
        "\nReport files are replaced when they exist."},
       // Not shown: one check in a child process.
       {"", {{"--child", "CHECK", "", cmdline::store(o.child)}}, ""}},
      "",
      nullptr};
}

bool writeReport(const std::string& path, const std::string& text) {
  // An empty path means the report was not asked for, which counts as success.
  if (path.empty()) return true;
  outfile::Policy policy;
  // Replacing existing files matches the help text's promise.
  policy.replace = true;
  outfile::Inputs inputs;
  std::string error;
  // On failure the error goes to stderr and false is returned, which makes main exit with failure.
  if (outfile::writeWholeFile(path, text, policy, inputs, error)) return true;
  std::fprintf(stderr, "pellux-check: %s\n", error.c_str());
  return false;
}

}  // namespace
}  // namespace check

int main(int argc, char** argv) {
  using namespace check;
  // Installed first, so a crash anywhere later is reported through the guard.
  crashguard::install("pellux-check");
  Options options;
  bool help = false;
  std::string error;
  const cmdline::Command table = command(options, help);
  if (!cmdline::parse(table, std::vector<std::string>(argv + 1, argv + argc), error)) {
    return cmdline::usageError(table, error);
  }
  if (help) {
    std::fputs(cmdline::helpText(table).c_str(), stdout);
    return toolrules::kExitOk;
  }
  // Checked after --help, so help works without a plug-in.
  if (options.pluginPath.empty()) return cmdline::usageError(table, "no plug-in given");
  // Child mode: runs the one check named by --child, and an unknown check name is a usage error.
  if (!options.child.empty()) {
    if (!findCheck(options.child)) return cmdline::usageError(table, "no check " + options.child);
    return runChild(options);
  }
  // Only the parent tests whether the file can be read, so an unreadable plug-in exits with
  // failure before any child starts.
  if (access(options.pluginPath.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "pellux-check: %s: no such file, or it cannot be read\n",
                 options.pluginPath.c_str());
    return toolrules::kExitFailure;
  }
  const std::vector<CheckResult> results = runChecks(options);
  // Colour is used only on a terminal, and only when NO_COLOR is unset.
  const bool colour = isatty(STDOUT_FILENO) && !std::getenv("NO_COLOR");
  std::fputs(textReport(results, options.pluginPath, colour).c_str(), stdout);
  // Flushed so the text report appears before any error message from writing report files.
  std::fflush(stdout);
  // && short-circuits: when the JSON report cannot be written, the JUnit report is not attempted.
  const bool written = writeReport(options.jsonPath, jsonReport(results, options.pluginPath)) &&
                       writeReport(options.junitPath, junitReport(results, options.pluginPath));
  // Exits with failure when any check failed or a report could not be written; skipped checks do
  // not count as failures.
  bool passed = written;
  for (const CheckResult& result : results) passed = passed && result.outcome != Outcome::Fail;
  return passed ? toolrules::kExitOk : toolrules::kExitFailure;
}
