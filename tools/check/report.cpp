// The report in three forms: text for a person (one line per check, failures first, each
// with the usual cause), JSON for programs, JUnit XML for CI (one test case per check).
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "check.h"

namespace check {

namespace {

const char* outcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::Pass: return "pass";
    case Outcome::Fail: return "fail";
    case Outcome::Skipped: return "skipped";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

// Failures first, then passes, then skipped checks; otherwise in the order they ran.
std::vector<const CheckResult*> reportOrder(const std::vector<CheckResult>& results) {
  // The pointers point into results and stay valid only while that vector is left unchanged.
  std::vector<const CheckResult*> order;
  for (const CheckResult& result : results) order.push_back(&result);
  auto rank = [](const CheckResult* r) {
    return r->outcome == Outcome::Fail ? 0 : r->outcome == Outcome::Pass ? 1 : 2;
  };
  // stable_sort keeps the run order within each rank, so failures appear in the order their checks
  // ran.
  std::stable_sort(order.begin(), order.end(),
                   [&](const CheckResult* a, const CheckResult* b) { return rank(a) < rank(b); });
  return order;
}

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters other than tab and line ends are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
          out += c;
        }
    }
  }
  return out;
}

std::string findingLine(const Finding& finding) {
  const std::string where = whereText(finding);
  // Gives "call, frame N: evidence", or just the evidence when there is neither a call nor a
  // frame.
  return where.empty() ? finding.evidence : where + ": " + finding.evidence;
}

}  // namespace

std::string whereText(const Finding& finding) {
  std::string where = finding.call;
  // A negative frame means none. Call "set parameter call" with frame 12 gives "set parameter
  // call, frame 12"; an empty call with frame 3 gives "frame 3".
  if (finding.frame >= 0) {
    where += (where.empty() ? "frame " : ", frame ") + std::to_string(finding.frame);
  }
  return where;
}

std::string textReport(const std::vector<CheckResult>& results, const std::string& plugin,
                       bool colour) {
  // Without colour every escape is an empty string, so the layout is the same either way.
  const char* red = colour ? "\033[31m" : "";
  const char* green = colour ? "\033[32m" : "";
  const char* grey = colour ? "\033[2m" : "";
  const char* plain = colour ? "\033[0m" : "";
  std::string out = "pellux-check " + plugin + "\n";
  int failed = 0, passed = 0;
  for (const CheckResult* r : reportOrder(results)) {
    char head[160];
    const char* mark = r->outcome == Outcome::Fail ? red : r->outcome == Outcome::Pass ? green : grey;
    // %-7s and %-12s pad the outcome and the key into columns; snprintf cuts off a head longer
    // than 159 characters.
    std::snprintf(head, sizeof head, "%s%-7s%s %-12s %s", mark, outcomeWord(r->outcome), plain,
                  r->info->key, r->info->title);
    out += head;
    if (r->outcome == Outcome::Fail) {
      ++failed;
      // Shows only the first finding, followed by a count of the rest; the JSON and JUnit reports
      // carry all of them.
      out += "\n        " + findingLine(r->findings.front());
      if (r->findings.size() > 1) {
        out += "\n        (and " + std::to_string(r->findings.size() - 1) + " more findings)";
      }
      out += std::string("\n        ") + grey + "usual cause: " + r->info->hint + plain;
    } else if (r->outcome == Outcome::Skipped) {
      out += std::string(" ") + grey + "(" + r->skippedBecause + ")" + plain;
    } else {
      ++passed;
    }
    out += "\n";
  }
  out += std::to_string(failed) + " failed, " + std::to_string(passed) + " passed, " +
         std::to_string(results.size() - failed - passed) + " skipped\n";
  return out;
}

std::string jsonReport(const std::vector<CheckResult>& results, const std::string& plugin) {
  nlohmann::json checks = nlohmann::json::array();
  for (const CheckResult& r : results) {
    nlohmann::json findings = nlohmann::json::array();
    for (const Finding& f : r.findings) {
      findings.push_back({{"call", f.call}, {"frame", f.frame}, {"evidence", f.evidence}});
    }
    nlohmann::json check = {{"name", r.info->key},      {"title", r.info->title},
                            {"outcome", outcomeWord(r.outcome)}, {"seconds", r.seconds},
                            {"findings", findings},     {"figures", r.figures}};
    // usualCause appears only on failures and skippedBecause only on skipped checks, so passing
    // entries carry neither key.
    if (r.outcome == Outcome::Fail) check["usualCause"] = r.info->hint;
    if (r.outcome == Outcome::Skipped) check["skippedBecause"] = r.skippedBecause;
    checks.push_back(check);
  }
  bool passed = true;
  for (const CheckResult& r : results) passed = passed && r.outcome != Outcome::Fail;
  const nlohmann::json report = {{"plugin", plugin}, {"passed", passed}, {"checks", checks}};
  // Indent 2, and the replace handler puts a replacement character in place of invalid UTF-8 in
  // evidence text instead of throwing.
  return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string junitReport(const std::vector<CheckResult>& results, const std::string& plugin) {
  int failures = 0, skipped = 0;
  double seconds = 0.0;
  for (const CheckResult& r : results) {
    // Each comparison adds 1 or 0.
    failures += r.outcome == Outcome::Fail;
    skipped += r.outcome == Outcome::Skipped;
    seconds += r.seconds;
  }
  char head[256];
  // errors is always 0, since every problem is reported as a failure; time is the sum of the check
  // times.
  std::snprintf(head, sizeof head,
                "<testsuite name=\"pellux-check\" tests=\"%zu\" failures=\"%d\" errors=\"0\" "
                "skipped=\"%d\" time=\"%.3f\">\n",
                results.size(), failures, skipped, seconds);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  out += head;
  out += "  <properties><property name=\"plugin\" value=\"" + xmlEscaped(plugin) +
         "\"/></properties>\n";
  for (const CheckResult& r : results) {
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", r.seconds);
    out += "  <testcase classname=\"pellux-check\" name=\"" + xmlEscaped(r.info->key) +
           "\" time=\"" + time + "\">\n";
    if (r.outcome == Outcome::Fail) {
      std::string body;
      // The failure body lists every finding and then the usual cause, while the message attribute
      // holds only the first finding.
      for (const Finding& f : r.findings) body += findingLine(f) + "\n";
      body += std::string("usual cause: ") + r.info->hint + "\n";
      out += "    <failure message=\"" + xmlEscaped(findingLine(r.findings.front())) +
             "\" type=\"" + xmlEscaped(r.info->key) + "\">" + xmlEscaped(body) + "</failure>\n";
    } else if (r.outcome == Outcome::Skipped) {
      out += "    <skipped message=\"" + xmlEscaped(r.skippedBecause) + "\"/>\n";
    }
    std::string figures;
    for (const std::string& figure : r.figures) figures += figure + "\n";
    // Figures go to system-out, and the element is left out when a check has none.
    if (!figures.empty()) out += "    <system-out>" + xmlEscaped(figures) + "</system-out>\n";
    out += "  </testcase>\n";
  }
  out += "</testsuite>\n</testsuites>\n";
  return out;
}

}  // namespace check
