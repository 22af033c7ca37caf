#!/usr/bin/env bash
# package.sh must make the archive users get: named after the project version, holding
# the built DLL byte for byte and the three text files, in one folder.
#   package_contents.sh <package.sh> <build-dir> <project-version> <built-dll>
set -euo pipefail
package=$1 build=$2 version=$3 dll=$4
name="PelluxQuivrant-$version-win64"

zip=$("$package" "$build" | tail -n 1)
[ "$zip" = "$build/$name.zip" ] || { echo "archive is $zip, expected $build/$name.zip"; exit 1; }

listing=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
expected=$(printf '%s\n' CHANGELOG.md INSTALL.txt LICENSE.txt PelluxQuivrant.dll | sed "s|^|$name/|")
if [ "$listing" != "$expected" ]; then
  printf 'archive holds:\n%s\nexpected:\n%s\n' "$listing" "$expected"
  exit 1
fi

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$zip")
cmp "$unpacked/$name/PelluxQuivrant.dll" "$dll"
grep -q 'Extra Effects' "$unpacked/$name/INSTALL.txt"
echo "$zip: ok"
