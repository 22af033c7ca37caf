#include <time.h>

#include <mutex>

#include "framework/frame_context.h"

namespace fx {

namespace {
long long nowNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

double MonotonicSeconds() {
  static std::once_flag once;
  static long long epoch = 0;
  std::call_once(once, [] { epoch = nowNanoseconds(); });
  return static_cast<double>(nowNanoseconds() - epoch) / 1e9;
}

}  // namespace fx
