/*
 * Routes each failure report to the sink stored last, or to standard error when no sink is set.
 */
#include "gl/failure_log.h"

#include <cstdio>

namespace {
std::atomic<FailureSink> gSink{nullptr};
}  // namespace

void setFailureSink(FailureSink sink) { gSink.store(sink); }

void reportFailure(const std::string& message) {
  if (const FailureSink sink = gSink.load()) {
    sink(message.c_str());
  } else {
    std::fprintf(stderr, "[Pellux] %s\n", message.c_str());
  }
}
