#!/usr/bin/env bash
# Runs one Windows program under Wine: the test launcher of the Windows cross build
# (CMAKE_CROSSCOMPILING_EMULATOR).
#   wine-run.sh <wine-prefix-folder> <program.exe> [arguments...]
# Inside a test run, wine-session.sh has started an Xvfb and a Wine server for the prefix;
# the program joins them. Run on its own, it starts its own Xvfb on a free display,
# creates the prefix if needed, and stops that Xvfb once the prefix's Wine session has
# ended (waiting matters: parallel runs share one session, whose processes may be bound
# to this display). The program's exit code is returned.
#
# The program's output reaches the caller through files, once the program has ended, never
# through the caller's own streams: the first window of a session starts Wine's desktop
# process (explorer.exe /desktop), which inherits the program's standard streams and
# outlives it, and a caller reading them from a pipe (CTest) would wait for that process
# to end, long after the program passed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/windows/wine-common.sh
. "$here/wine-common.sh"

if [ $# -lt 2 ]; then
  echo "usage: $0 <wine-prefix-folder> <program.exe> [arguments...]" >&2
  exit 2
fi
for needed in wine:wine Xvfb:xvfb; do
  if ! command -v "${needed%%:*}" >/dev/null; then
    echo "wine-run: ${needed%%:*} is not installed (Debian package ${needed#*:};" \
         "scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
wine_environment "$1"
shift

# Runs wine with the arguments given, passing its output on when it has ended; returns its
# exit status.
run_wine() {
  local output errors status=0
  output=$(mktemp "${TMPDIR:-/tmp}/pellux-wine-out.XXXXXX")
  errors=$(mktemp "${TMPDIR:-/tmp}/pellux-wine-err.XXXXXX")
  wine "$@" >"$output" 2>"$errors" || status=$?
  cat "$output"
  cat "$errors" >&2
  rm -f "$output" "$errors"
  return "$status"
}

if [ -f "$wine_session_file" ]; then
  display=$(sed -n 's/^display=//p' "$wine_session_file")
  xvfb=$(sed -n 's/^xvfb_pid=//p' "$wine_session_file")
  if [ -n "$display" ] && kill -0 "$xvfb" 2>/dev/null; then
    export DISPLAY=$display
    status=0
    run_wine "$@" || status=$?
    exit "$status"
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pellux-wine.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"
ensure_wine_prefix
status=0
run_wine "$@" || status=$?
wineserver -w
exit "$status"
