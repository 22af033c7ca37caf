# The test suites of the Windows cross build, run in real Windows processes under Wine.
# Included by the top-level CMakeLists.txt before any target is made. It
#   - runs every test program through scripts/windows/wine-run.sh, with the Wine prefix
#     inside this build folder, and lists GoogleTest cases at test time (the programs
#     cannot run while building);
#   - has CTest start one Xvfb + Wine session before the tests and end it after them;
#   - builds GoogleTest for Windows from Debian's googletest sources, as the static
#     library the Linux packages cannot supply for this target.
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
  return()
endif()
if(DEFINED PELLUX_BUILD_TESTS AND NOT PELLUX_BUILD_TESTS)
  return()
endif()

set(PELLUX_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine/prefix")
set(_pellux_wine_scripts "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows")
cmake_path(NORMAL_PATH _pellux_wine_scripts)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${_pellux_wine_scripts}/wine-run.sh;${PELLUX_WINE_PREFIX}")
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

file(WRITE "${CMAKE_BINARY_DIR}/CTestCustom.cmake"
  "# Written by cmake/WindowsCrossTesting.cmake: one Wine session for the whole test run.\n"
  "set(CTEST_CUSTOM_PRE_TEST \"\\\"${_pellux_wine_scripts}/wine-session.sh\\\" start \\\"${PELLUX_WINE_PREFIX}\\\"\")\n"
  "set(CTEST_CUSTOM_POST_TEST \"\\\"${_pellux_wine_scripts}/wine-session.sh\\\" stop \\\"${PELLUX_WINE_PREFIX}\\\"\")\n")

# GoogleTest from source, compiled with this toolchain. The targets carry the names
# find_package(GTest) gives, and a stub package file lets that call find them.
set(PELLUX_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
  "GoogleTest sources for the Windows test programs (Debian package googletest)")
if(NOT EXISTS "${PELLUX_GOOGLETEST_SOURCE_DIR}/googletest/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found in ${PELLUX_GOOGLETEST_SOURCE_DIR} "
    "(install the googletest package or set PELLUX_GOOGLETEST_SOURCE_DIR)")
endif()
set(gtest_disable_pthreads ON CACHE BOOL "GoogleTest uses Windows threads here")
set(INSTALL_GTEST OFF CACHE BOOL "")
add_subdirectory("${PELLUX_GOOGLETEST_SOURCE_DIR}/googletest"
  "${CMAKE_BINARY_DIR}/_googletest" EXCLUDE_FROM_ALL SYSTEM)
if(NOT TARGET GTest::gtest)  # recent GoogleTest releases define these names themselves
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
set(_pellux_gtest_config "${CMAKE_BINARY_DIR}/_googletest/package")
file(WRITE "${_pellux_gtest_config}/GTestConfig.cmake"
  "# GTest::gtest and GTest::gtest_main are built from source by WindowsCrossTesting.cmake.\n")
set(GTest_DIR "${_pellux_gtest_config}" CACHE PATH "" FORCE)
