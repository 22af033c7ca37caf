/*
 * Reads the Linux monotonic clock as nanoseconds from an arbitrary start.
 */
#include <time.h>

namespace fx {

long long SystemNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace fx
