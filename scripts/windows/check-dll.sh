#!/usr/bin/env bash
# Checks a Windows plug-in DLL the way a host machine will meet it:
#   - a 64-bit PE file;
#   - it imports only DLLs every Windows installation has (no libgcc, libstdc++,
#     winpthread or Visual C++ runtime beside it: a missing one makes the host skip the
#     plug-in with error 126);
#   - it exports exactly plugMain and SetLogCallback, unmangled.
#   check-dll.sh <file.dll> [objdump]
# Prints the imports and exports it read; exits 1 listing every problem found.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <file.dll> [objdump]" >&2
  exit 2
fi
dll=$1
objdump=${2:-x86_64-w64-mingw32-objdump}
allowed_imports="kernel32.dll msvcrt.dll opengl32.dll"
required_exports="plugMain SetLogCallback"

if [ ! -f "$dll" ]; then
  echo "check-dll: no such file: $dll" >&2
  exit 1
fi
if ! headers=$("$objdump" -p "$dll" 2>&1); then
  echo "check-dll: $dll: not a Windows PE file: $headers" >&2
  exit 1
fi

problems=()
grep -q 'file format pei-x86-64' <<<"$headers" || problems+=("not a 64-bit Windows (PE32+ x86-64) file")
sed -n '/^Characteristics/,/^$/p' <<<"$headers" | grep -qx '[[:space:]]*DLL' || problems+=("not a DLL")

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
# Export names: the rows "[   n] name" of the name pointer table.
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/{s/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p}' <<<"$headers")

echo "imports: ${imports//$'\n'/ }"
echo "exports: ${exports//$'\n'/ }"

while IFS= read -r name; do
  [ -z "$name" ] && continue
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
  case " $allowed_imports " in
    *" $lower "*) ;;
    *) problems+=("unexpected import: $name") ;;
  esac
done <<<"$imports"

while IFS= read -r name; do
  [ -z "$name" ] && continue
  case " $required_exports " in
    *" $name "*) ;;
    *) problems+=("unexpected export: $name") ;;
  esac
done <<<"$exports"
for name in $required_exports; do
  grep -qx "$name" <<<"$exports" || problems+=("missing export: $name")
done

if [ ${#problems[@]} -gt 0 ]; then
  for problem in "${problems[@]}"; do
    echo "check-dll: $dll: $problem" >&2
  done
  exit 1
fi
echo "check-dll: $dll: ok"
