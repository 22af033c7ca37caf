#!/usr/bin/env bash
# Runs every test suite: installs what is missing, builds once per configuration, then
# runs each configuration's tests in one go.
#   default  - optimised build: unit, GL, shader, end-to-end and picture tests
#   asan     - the same suites under the address and undefined-behaviour sanitizers
#   tsan     - the plug-in driven from several threads under the thread sanitizer
#   windows  - the Windows x64 DLL cross-built with mingw-w64: its import and export
#              tables checked, and the suites run in Windows processes under Wine
# Every configuration runs even when an earlier one fails, so one red suite hides nothing;
# a summary line per configuration closes the run, and the exit status is 1 if any failed.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || exit 1

jobs=$(nproc)
summary=()
failed=0
for preset in default asan tsan windows; do
  echo "== build: $preset"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; }; then
    summary+=("$preset: the build failed")
    failed=1
    continue
  fi
  echo "== test: $preset"
  log="build/$preset/ctest-output.log"
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  result=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  summary+=("$preset: ${result:-ctest printed no result} (exit status $status)")
  [ "$status" -eq 0 ] || failed=1
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
