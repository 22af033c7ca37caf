#!/usr/bin/env bash
# One Wine session for a whole test run, so each test starts in about 0.4 s instead of
# paying a cold Wine start and shutdown (3-4 s). CTest runs it before and after the tests
# (CTestCustom.cmake of the Windows cross build).
#   wine-session.sh start <wine-prefix-folder>
#   wine-session.sh stop  <wine-prefix-folder>
# start: an Xvfb on a free display, the prefix (created the first time), a Wine server
#        kept alive between tests, and "<prefix>.session" telling wine-run.sh the display.
# stop:  ends that Wine server with everything it runs, and that Xvfb.
# Should a run be cut short, the Wine server exits by itself 30 s after its last program
# and the next start clears what is left.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/windows/wine-common.sh
. "$here/wine-common.sh"

if [ $# -ne 2 ] || { [ "$1" != start ] && [ "$1" != stop ]; }; then
  echo "usage: $0 start|stop <wine-prefix-folder>" >&2
  exit 2
fi
wine_environment "$2"

stop_session() {
  if [ -f "$wine_session_file" ]; then
    local xvfb
    xvfb=$(sed -n 's/^xvfb_pid=//p' "$wine_session_file")
    # Only the Wine server of this prefix, and the Xvfb this script started.
    wineserver -k 2>/dev/null || true
    if [ -n "$xvfb" ] && [ "$(cat "/proc/$xvfb/comm" 2>/dev/null)" = Xvfb ]; then
      kill "$xvfb" 2>/dev/null || true
    fi
    rm -f "$wine_session_file"
  fi
}

stop_session
[ "$1" = stop ] && exit 0

folder="$WINEPREFIX.x"
mkdir -p "$folder"
start_xvfb "$folder"
ensure_wine_prefix
# A Wine server that outlives each test; wineboot brings up the session's own processes
# on this display. Nothing left running may hold the caller's output open (CTest waits
# for it to close).
wineserver -p 30 >/dev/null 2>&1 </dev/null
wineboot >"$folder/wineboot.log" 2>&1 </dev/null || true
printf 'display=%s\nxvfb_pid=%s\n' "$DISPLAY" "$xvfb_pid" >"$wine_session_file"
echo "wine: session on display $DISPLAY for $WINEPREFIX"
