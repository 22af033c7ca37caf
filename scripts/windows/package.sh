#!/usr/bin/env bash
# Builds the release plug-in for Windows x64 and packs it for users:
#   <build-dir>/PelluxQuivrant-<version>-win64.zip
# holding PelluxQuivrant.dll, INSTALL.txt, LICENSE.txt and CHANGELOG.md in one folder.
#   scripts/windows/package.sh [build-dir]
# The build folder defaults to build/windows (the "windows" preset), configured here if it
# is not yet. The DLL is checked (imports and exports) before it is packed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build/windows}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset windows -S "$repo" -B "$build" >/dev/null
fi
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" ||
   ! grep -q '^CMAKE_TOOLCHAIN_FILE:.*mingw-w64-x86_64.cmake$' "$build/CMakeCache.txt"; then
  echo "package: $build is not a Release build with the mingw-w64 toolchain" >&2
  exit 1
fi
cmake --build "$build" --target PelluxQuivrant

version=$(sed -n 's/^project(PelluxQuivrant VERSION \([0-9][0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
if [ -z "$version" ]; then
  echo "package: no version found in $repo/CMakeLists.txt" >&2
  exit 1
fi
dll="$build/effect/PelluxQuivrant.dll"
"$repo/scripts/windows/check-dll.sh" "$dll" >/dev/null

name="PelluxQuivrant-$version-win64"
stage="$build/package"
rm -rf "$stage"
mkdir -p "$stage/$name"
cp "$dll" "$stage/$name/PelluxQuivrant.dll"
cp "$repo/packaging/INSTALL.txt" "$stage/$name/INSTALL.txt"
cp "$repo/LICENSE" "$stage/$name/LICENSE.txt"
cp "$repo/CHANGELOG.md" "$stage/$name/CHANGELOG.md"
rm -f "$build/$name.zip"
(cd "$stage" && cmake -E tar cf "$build/$name.zip" --format=zip "$name")
echo "$build/$name.zip"
