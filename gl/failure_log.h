#pragma once
// Failures the person at the host should see: a GL entry point the context lacks, a shader
// that does not compile or link, a grid that cannot be built. They go to the host's log
// when the host gave the plug-in one, and to standard error otherwise. The host's log sits
// above this library, so it is handed in as a sink.

#include <atomic>
#include <string>

using FailureSink = void (*)(const char* message);

// The sink for every later report; null sends them to standard error again.
void setFailureSink(FailureSink sink);

// Sends `message` to the sink, or to standard error as "[Pellux] <message>".
void reportFailure(const std::string& message);

// Reports `message` only the first time `reported` is false, so that a failure that
// repeats every frame fills no log. `message` is made only then.
template <typename MakeMessage>
void reportFailureOnce(std::atomic<bool>& reported, const MakeMessage& makeMessage) {
  if (!reported.exchange(true)) reportFailure(makeMessage());
}
