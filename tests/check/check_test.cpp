// pellux-check run as a subprocess. Each fixture plug-in has one fault and must fail
// exactly the check that names it, with the call and the evidence, every other check
// passing or skipped; our effect passes every check; the JUnit report is well-formed XML
// (xmllint) with one test case per check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "required_program.h"
#include "subprocess.h"
#include "tests/plugins/broken_records.h"

namespace {

using rendertest::RunResult;

// A folder of its own for the reports of one run.
struct ReportFolder {
  std::string path;
  ReportFolder() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal; on failure path stays empty.
    char pattern[] = "/tmp/pellux-check-test-XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  // Both report files are removed before the directory because rmdir only removes an empty
  // directory; any other file a run left there keeps the directory in place.
  ~ReportFolder() {
    std::remove((path + "/report.json").c_str());
    std::remove((path + "/report.xml").c_str());
    rmdir(path.c_str());
  }
  std::string json() const { return path + "/report.json"; }
  std::string junit() const { return path + "/report.xml"; }
};

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The plug-in path comes first, then both report flags, then any extra options appended at the
// end; the result carries the exit code and the captured stdout and stderr.
RunResult runCheck(const std::string& plugin, const ReportFolder& folder,
                   std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {PELLUX_CHECK_PATH, plugin, "--json", folder.json(),
                                   "--junit", folder.junit()};
  args.insert(args.end(), extra.begin(), extra.end());
  return rendertest::runProgram(args);
}

// The outcome of each check in the JSON report, by name.
std::map<std::string, nlohmann::json> checksOf(const std::string& jsonPath) {
  // Keyed by each check's "name", so two checks with one name collapse into one entry and the
  // tests' count of eight would then fail.
  std::map<std::string, nlohmann::json> checks;
  // at() throws if the report has no "checks" array, and gtest records the exception as a failure
  // of the running test.
  const nlohmann::json report = nlohmann::json::parse(fileText(jsonPath));
  for (const nlohmann::json& check : report.at("checks")) checks[check.at("name")] = check;
  return checks;
}

// xmllint's answer for an XPath expression on the file; the file must be well-formed.
std::string xpath(const std::string& file, const std::string& expression) {
  // A non-zero exit is recorded as a failure, but the output is still returned, so the caller's
  // comparison fails as well.
  const RunResult run = rendertest::runProgram({"xmllint", "--xpath", expression, file});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Trailing newlines are stripped so that a count prints as exactly "8" or "1".
  std::string out = run.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Checks well-formedness first, then one testcase per check (eight), then the failure count both
// as failure elements and as the suite's failures attribute; for one faulty plug-in that is 8, 1
// and "1".
void expectWellFormedJunit(const std::string& file, int failures) {
  const RunResult lint = rendertest::runProgram({"xmllint", "--noout", file});
  EXPECT_EQ(lint.exitCode, 0) << lint.err;
  EXPECT_EQ(xpath(file, "count(//testsuite/testcase)"), "8");
  EXPECT_EQ(xpath(file, "count(//testcase/failure)"), std::to_string(failures));
  EXPECT_EQ(xpath(file, "string(//testsuite/@failures)"), std::to_string(failures));
}

class CheckTest : public testing::Test {
 protected:
  // requiredprogram::missing answers an empty string when xmllint is found, otherwise a message
  // naming the package to install.
  void SetUp() override {
    const std::string missing = requiredprogram::missing("xmllint", "libxml2-utils");
    if (!missing.empty()) {
      // With the CI variable set, a missing xmllint fails instead of skipping, so it cannot pass
      // unnoticed; FAIL() returns from SetUp, so the skip below is not reached.
      if (std::getenv("CI")) FAIL() << missing;
      GTEST_SKIP() << missing;
    }
  }
};

TEST_F(CheckTest, EachFaultFailsItsOwnCheckOnly) {
  struct Fault {
    const char* name;
    std::string path;
    const char* check;
    const char* evidence;  // a part of the first finding's evidence
    const char* call;      // its call, "" for none
    long long frame;       // its frame, -1 for none
  };
  // Each row is a fixture plug-in, the one check it must fail, a part of the first finding's
  // evidence, and that finding's call and frame.
  const Fault faults[] = {
      {"blend left on", PELLUX_TESTLEAVEBLEND, "gl-state", "left blend at 1, not 0",
       "process call", 0},
      {"framebuffer left bound", PELLUX_TESTLEAVEFRAMEBUFFER, "gl-state", "left drawFramebuffer",
       "process call", 0},
      {"texture unit left active", PELLUX_TESTLEAVEUNIT, "gl-state",
       "left activeTextureUnit at 3, not 0", "process call", 0},
      {"viewport left set", PELLUX_TESTLEAVEVIEWPORT, "gl-state", "left viewport at 0,0,16,16",
       "process call", 0},
      {"4 MiB texture per frame", PELLUX_TESTLEAK, "leaks", "textures made over", "", -1},
      {"sleeps in a process call", PELLUX_TEST_SLOW, "calls", "did not return within 2 s",
       "process call", 0},
      {"exception out of plugMain", PELLUX_TESTTHROW, "calls", "an exception left plugMain",
       "process call", 1},
      {"crash in a process call", PELLUX_TEST_CRASH, "calls", "crashed in process call", "", -1},
      {"slow first frame", PELLUX_TESTSLOWSTART, "time", "first frame after instantiate",
       "process call", 0},
  };
  std::vector<Fault> all(std::begin(faults), std::end(faults));
  for (const BrokenRecord& record : kBrokenRecords) {
    // Every broken record must fail the "info" check with its reason as evidence; because the call
    // "info record" is not empty, these rows also require the finding's frame to be -1.
    all.push_back({record.name, record.path, "info", record.reason, "info record", -1});
  }
  for (const Fault& fault : all) {
    SCOPED_TRACE(fault.name);
    ReportFolder folder;
    const RunResult run = runCheck(fault.path, folder,
                                   {"--cycles", "3", "--frames", "6", "--timeout", "2"});
    // Exit status 1 means a check failed, unlike status 2 for a refused command line.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const auto checks = checksOf(folder.json());
    // ASSERT returns from the whole test, so once a report lacks eight checks the remaining faults
    // are not run.
    ASSERT_EQ(checks.size(), 8u);
    for (const auto& [name, check] : checks) {
      const std::string outcome = check.at("outcome");
      // The other checks may pass or be skipped; only "fail" is rejected for them.
      if (name != fault.check) {
        EXPECT_NE(outcome, "fail") << name << ": " << check.dump();
        continue;
      }
      ASSERT_EQ(outcome, "fail") << check.dump();
      // Only the first finding is compared; at(0) throws, and so fails the test, if the failing
      // check lists no findings.
      const nlohmann::json& first = check.at("findings").at(0);
      EXPECT_NE(std::string(first.at("evidence")).find(fault.evidence), std::string::npos)
          << check.dump();
      // Rows with an empty call skip both the call and the frame comparison.
      if (fault.call[0]) {
        EXPECT_EQ(first.at("call"), fault.call) << check.dump();
        EXPECT_EQ(first.at("frame"), fault.frame) << check.dump();
      }
    }
    // The text names the failing check first, with its usual cause.
    EXPECT_EQ(run.out.find(std::string("fail    ") + fault.check), run.out.find('\n') + 1)
        << run.out;
    // The phrase may appear anywhere in stdout.
    EXPECT_NE(run.out.find("usual cause: "), std::string::npos) << run.out;
    // Exactly one failing testcase is expected in the JUnit file.
    expectWellFormedJunit(folder.junit(), 1);
  }
}

// The elapsed time is printed for information only and is not asserted.
TEST_F(CheckTest, OurEffectPassesWithTheDefaults) {
  ReportFolder folder;
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = runCheck(PELLUX_PLUGIN_PATH, folder);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("pellux-check on our effect with its defaults: %.1f s\n", seconds);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  for (const auto& [name, check] : checksOf(folder.json())) {
    const std::string outcome = check.at("outcome");
    // windows-dll is the only check expected to be skipped for the effect; every other check must
    // pass.
    EXPECT_EQ(outcome, name == "windows-dll" ? "skipped" : "pass") << name << ": " << check.dump();
  }
  expectWellFormedJunit(folder.junit(), 0);
}

#ifdef PELLUX_SHARED_RUNTIME_DLL
// Built only when the shared-runtime DLL is available: it must fail with one finding per runtime
// DLL import, in the listed order, while the statically linked one must pass with no findings.
TEST_F(CheckTest, AWindowsDllFailsForEachRuntimeDllItImports) {
  struct Dll {
    const char* path;
    int exitCode;
    std::vector<std::string> imports;  // named in findings
  };
  const Dll dlls[] = {{PELLUX_SHARED_RUNTIME_DLL, 1, {"libgcc_s_seh-1.dll", "libstdc++-6.dll"}},
                      {PELLUX_STATIC_RUNTIME_DLL, 0, {}}};
  for (const Dll& dll : dlls) {
    SCOPED_TRACE(dll.path);
    ReportFolder folder;
    const RunResult run = runCheck(dll.path, folder);
    EXPECT_EQ(run.exitCode, dll.exitCode) << run.out << run.err;
    for (const auto& [name, check] : checksOf(folder.json())) {
      if (name != "windows-dll") {
        // Every check other than windows-dll is expected to be skipped for these DLLs.
        EXPECT_EQ(check.at("outcome"), "skipped") << check.dump();
        continue;
      }
      EXPECT_EQ(check.at("outcome"), dll.exitCode ? "fail" : "pass") << check.dump();
      // Sizes are asserted before indexing, so findings[k] never runs past the array.
      ASSERT_EQ(check.at("findings").size(), dll.imports.size()) << check.dump();
      for (std::size_t k = 0; k < dll.imports.size(); ++k) {
        EXPECT_EQ(check.at("findings")[k].at("evidence"),
                  "imports " + dll.imports[k] + ", which Windows does not have on every machine");
      }
    }
    // The expected exit code doubles as the failure count, 1 or 0.
    expectWellFormedJunit(folder.junit(), dll.exitCode);
  }
}
#endif

// No arguments, zero frames, size 12, a negative timeout, an unknown flag and two plug-in paths
// must each exit with status 2 and a hint to --help on stderr.
TEST(CheckUsage, RefusesABadCommandLineWithStatusTwo) {
  const std::vector<std::vector<std::string>> lines = {
      {}, {"--frames", "0", PELLUX_PLUGIN_PATH}, {"--size", "12", PELLUX_PLUGIN_PATH},
      {"--timeout", "-1", PELLUX_PLUGIN_PATH}, {"--no-such-flag", PELLUX_PLUGIN_PATH},
      {PELLUX_PLUGIN_PATH, PELLUX_TEST_CRASH}};
  // args is taken by value so the program path can be prepended without changing the table.
  for (std::vector<std::string> args : lines) {
    args.insert(args.begin(), PELLUX_CHECK_PATH);
    const RunResult run = rendertest::runProgram(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("Try 'pellux-check --help'"), std::string::npos) << run.err;
  }
}

}  // namespace
