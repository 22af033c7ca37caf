#!/usr/bin/env bash
# check-dll.sh must refuse the fixture DLL and name each of its faults.
#   check_dll_rejects.sh <check-dll.sh> <fixture.dll> <objdump>
set -uo pipefail
output=$("$1" "$2" "$3" 2>&1)
status=$?
printf '%s\n' "$output"
[ "$status" -eq 1 ] || { echo "expected exit status 1, got $status"; exit 1; }
for fault in "unexpected import: USER32.dll" "unexpected export: pelluxExtraExport" \
             "missing export: SetLogCallback"; do
  grep -qF "$fault" <<<"$output" || { echo "not reported: $fault"; exit 1; }
done
if grep -qF "unexpected export: plugMain" <<<"$output"; then
  echo "plugMain reported as unexpected"
  exit 1
fi
