#!/usr/bin/env bash
# Runs every test suite: installs what is missing, builds once per configuration, then
# runs each configuration's tests in one go.
#   default  - optimised build: unit, GL, shader, end-to-end and picture tests
#   asan     - the same suites under the address and undefined-behaviour sanitizers
#   tsan     - the plug-in driven from several threads under the thread sanitizer
#   windows  - the Windows x64 DLL cross-built with mingw-w64: its import and export
#              tables checked, and the suites run in Windows processes under Wine
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
for preset in default asan tsan windows; do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== test: $preset"
  ctest --preset "$preset" -j "$jobs"
done
