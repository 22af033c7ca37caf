// The parent side: each check in a child process of this program, its lines read back, and
// how it ended turned into findings (a crash with the crash guard's line, a child that ran
// out of time). After a check finds the plug-in unusable the checks that need it are
// skipped, naming why, so that one fault is reported once.
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "check.h"
#include "tools/common/executable.h"
#include "tools/common/process.h"

namespace check {

const std::vector<CheckInfo>& allChecks() {
  static const std::vector<CheckInfo> checks = {
#define CHECK_INFO(id, key, title, hint) {CheckId::id, key, title, hint},
      CHECK_LIST(CHECK_INFO)
#undef CHECK_INFO
  };
  return checks;
}

const CheckInfo* findCheck(const std::string& key) {
  for (const CheckInfo& info : allChecks()) {
    if (key == info.key) return &info;
  }
  return nullptr;
}

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Kills the child when the whole check outlives `limit`: the child's own watchdog ends a
// call that does not return, so this is for a child stuck outside the plug-in's calls.
class ChildLimit {
 public:
  ChildLimit(pid_t pid, double limitSeconds)
      : thread_([this, pid, limitSeconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                              [this] { return finished_; })) {
            expired_ = true;
            kill(pid, SIGKILL);
          }
        }) {}
  ~ChildLimit() { finish(); }
  // Stops watching; true when the limit had already ended the child.
  bool finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    if (thread_.joinable()) thread_.join();
    return expired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool expired_ = false;
  std::thread thread_;
};

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(line);
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  return fields;
}

void takeLine(const std::string& line, CheckResult& result) {
  const std::vector<std::string> fields = splitTabs(line);
  if (fields.size() == 4 && fields[0] == "finding") {
    Finding finding;
    finding.call = fields[1];
    finding.frame = std::atoll(fields[2].c_str());
    finding.evidence = fields[3];
    result.findings.push_back(finding);
  } else if (fields.size() == 2 && fields[0] == "figure") {
    result.figures.push_back(fields[1]);
  } else {
    result.findings.push_back({"", -1, "the check printed a line it should not: " + line});
  }
}

std::string lastLine(const std::string& text) {
  const std::size_t newline = text.rfind('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

// How a child that did not finish ended, as a finding. The crash guard's line names the
// call and the frame; a child that ended without one says how it ended.
Finding childEnding(const toolproc::Exit& exit, const std::string& messages, bool expired,
                    double limitSeconds) {
  Finding finding;
  if (expired) {
    finding.evidence = "the check did not finish within " +
                       std::to_string(static_cast<int>(limitSeconds)) +
                       " s, outside any single call";
    return finding;
  }
  const std::string said = lastLine(messages);
  if (said.find("crashed") != std::string::npos) {
    finding.evidence = said;
    return finding;
  }
  finding.evidence = "the check's process ended: " + exit.describe() +
                     (said.empty() ? std::string() : " (" + said + ")");
  return finding;
}

std::vector<std::string> childArguments(const Options& options, const CheckInfo& check) {
  return {tooltext::executablePath(), "--child", check.key, "--cycles",
          std::to_string(options.cycles), "--frames", std::to_string(options.frames), "--size",
          std::to_string(options.width) + "x" + std::to_string(options.height), "--timeout",
          std::to_string(options.timeoutSeconds), "--", options.pluginPath};
}

CheckResult runOne(const Options& options, const CheckInfo& check) {
  CheckResult result;
  result.info = &check;
  const auto start = std::chrono::steady_clock::now();
  toolproc::Process child;
  toolproc::Streams streams;
  streams.pipe = toolproc::Streams::Pipe::FromChild;
  std::string error;
  if (!child.start(childArguments(options, check), streams, error)) {
    result.findings.push_back({"", -1, "the check could not start: " + error});
    result.outcome = Outcome::Fail;
    return result;
  }
  // Generous: every call has its own limit inside the child.
  const double limit = 120.0 + 10.0 * options.timeoutSeconds;
  ChildLimit childLimit(child.pid(), limit);
  std::string pending;
  char buffer[4096];
  std::size_t got = 0;
  do {
    got = child.read(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer);
    pending.append(buffer, got);
    std::size_t newline = 0;
    while ((newline = pending.find('\n')) != std::string::npos) {
      takeLine(pending.substr(0, newline), result);
      pending.erase(0, newline + 1);
    }
  } while (got == sizeof buffer);
  // The output ends as the child exits: the limit is let go before the child is reaped, so
  // it never signals a process id that was given to another process since.
  const bool expired = childLimit.finish();
  const toolproc::Exit exit = child.wait();
  if (!exit.success()) result.findings.push_back(childEnding(exit, child.messages(), expired, limit));
  result.outcome = result.findings.empty() ? Outcome::Pass : Outcome::Fail;
  result.seconds = secondsSince(start);
  return result;
}

// Why the checks after `result` cannot run, or empty when they can.
std::string blocksTheRest(const CheckResult& result) {
  if (result.outcome != Outcome::Fail) return "";
  const std::string key = result.info->key;
  if (key == "calls") return "the plug-in failed the calls check";
  for (const Finding& finding : result.findings) {
    if (finding.call == "info record" || finding.call == "the file" ||
        finding.call == "initialise call") {
      return "a host cannot open the plug-in (see " + key + ")";
    }
  }
  return "";
}

}  // namespace

std::vector<CheckResult> runChecks(const Options& options) {
  std::vector<CheckResult> results;
  const bool dll = isWindowsDll(options.pluginPath);
  std::string skipAll;
  for (const CheckInfo& check : allChecks()) {
    CheckResult result;
    result.info = &check;
    result.outcome = Outcome::Skipped;
    const bool staticOnly = check.id == CheckId::WindowsDll;
    if (staticOnly && !dll) {
      result.skippedBecause = "not a Windows DLL";
    } else if (!staticOnly && dll) {
      result.skippedBecause = "a Windows DLL loads only in a Windows host: run these on the Linux build of the plug-in";
    } else if (!staticOnly && !skipAll.empty()) {
      result.skippedBecause = skipAll;
    } else {
      result = runOne(options, check);
      if (skipAll.empty()) skipAll = blocksTheRest(result);
    }
    results.push_back(result);
  }
  return results;
}

}  // namespace check
