#include <windows.h>

#include <mutex>

#include "framework/frame_context.h"

namespace fx {

namespace {
long long nowNanoseconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  // Split to keep the multiplication by 1e9 from overflowing.
  const long long seconds = counter.QuadPart / frequency.QuadPart;
  const long long rest = counter.QuadPart % frequency.QuadPart;
  return seconds * 1000000000LL + rest * 1000000000LL / frequency.QuadPart;
}
}  // namespace

double MonotonicSeconds() {
  static std::once_flag once;
  static long long epoch = 0;
  std::call_once(once, [] { epoch = nowNanoseconds(); });
  return static_cast<double>(nowNanoseconds() - epoch) / 1e9;
}

}  // namespace fx
