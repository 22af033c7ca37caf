#pragma once
// Where Test Crash crashes, and how every tool's crash line names the place after the
// signal: the function and its offset with the file, the file and offset alone for the
// stripped build, and the caller for a call through a null function pointer. pellux-render
// and pellux-bench share this table (both use the one crash guard). The paths come from the
// including test's PELLUX_TEST_CRASH and PELLUX_TEST_CRASH_STRIPPED definitions; the
// expectation is a regular expression for the end of the line.

struct CrashPlace {
  const char* name;      // for the test's trace
  const char* plugin;
  const char* crashIn;   // PELLUX_TEST_CRASH_IN: "function", or "" for the null call
  const char* lineEnd;   // matches the line from "(signal 11)" to its end
};

inline const CrashPlace kCrashPlaces[] = {
    {"named function", PELLUX_TEST_CRASH, "function",
     R"(\(signal 11\) in FillNoiseTable\(float\*, int\)\+0x[0-9a-f]+ \(TestCrash\.so\)\n)"},
    {"stripped", PELLUX_TEST_CRASH_STRIPPED, "function",
     R"(\(signal 11\) in TestCrashStripped\.so\+0x[0-9a-f]+\n)"},
    {"null function pointer", PELLUX_TEST_CRASH, "",
     R"(\(signal 11\) at address 0x0, where there is no code \(a call through a null or stale )"
     R"(function pointer\); the caller, from its return address: \(anonymous )"
     R"(namespace\)::TestCrash::ProcessOpenGL\(ProcessOpenGLStruct\*\)\+0x[0-9a-f]+ )"
     R"(\(TestCrash\.so\)\n)"},
    {"null function pointer, stripped", PELLUX_TEST_CRASH_STRIPPED, "",
     R"(\(signal 11\) at address 0x0, where there is no code \(a call through a null or stale )"
     R"(function pointer\); the caller, from its return address: )"
     R"(TestCrashStripped\.so\+0x[0-9a-f]+\n)"},
};
