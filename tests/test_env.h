#pragma once
// Setting and clearing environment variables from a test, on POSIX and on Windows
// (where the suites run under Wine and the C runtime has no setenv).
#include <cstdlib>

namespace testenv {

inline void set(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

inline void unset(const char* name) {
#if defined(_WIN32)
  _putenv_s(name, "");  // an empty value removes the variable
#else
  unsetenv(name);
#endif
}

}  // namespace testenv
