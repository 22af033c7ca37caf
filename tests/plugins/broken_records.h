#pragma once
// Test Clock built with broken info records (tests/plugins/CMakeLists.txt), and the one
// reason every tool gives when it refuses one: after the file's path, as host/ words it.
// The host, pellux-render, pellux-bench and pellux-preview tests share this table, so the
// tools cannot drift apart in what they accept or in how they say why not. The paths come
// from the including test's PELLUX_TEST_* definitions.

struct BrokenRecord {
  const char* name;  // for test names
  const char* path;
  const char* reason;
};

inline const BrokenRecord kBrokenRecords[] = {
    {"NoRecord", PELLUX_TEST_NO_INFO, "gives no information record: it is not an FFGL plug-in"},
    {"Type7", PELLUX_TEST_TYPE7,
     "is a plug-in of type 7, which is neither an effect, a source nor a mixer"},
    {"Api99", PELLUX_TEST_API99, "speaks FFGL 9.9; this host speaks FFGL 2"},
};

// A name that fills all 16 bytes of the record, without a nul: the interface allows it (a
// longer name is cut to it), so every tool takes it and shows it whole.
constexpr const char* kFullLengthName = "Sixteen Chars Ok";
