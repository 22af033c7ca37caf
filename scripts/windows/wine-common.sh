# shellcheck shell=bash
# Shared by wine-run.sh and wine-session.sh (sourced, not run).

# Exports the Wine settings for the prefix folder $1 (made absolute).
wine_environment() {
  mkdir -p "$(dirname "$1")"
  WINEPREFIX=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  export WINEPREFIX
  export WINEARCH=win64
  export WINEDEBUG=-all
  # No Mono or Gecko installers: nothing here needs .NET or an HTML engine, and their
  # prompts would stall an unattended run.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # shellcheck disable=SC2034  # read by the scripts that source this file
  wine_session_file="$WINEPREFIX.session"
}

# Starts Xvfb on a display number it picks itself (so no display left by anyone else is
# reused) and waits for it. $1: folder for its log and display file. Sets xvfb_pid and
# exports DISPLAY.
start_xvfb() {
  local folder=$1
  rm -f "$folder/xvfb.display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>"$folder/xvfb.display" \
    >"$folder/xvfb.log" 2>&1 </dev/null &
  xvfb_pid=$!
  local tries
  for tries in $(seq 1 1000); do
    [ -s "$folder/xvfb.display" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "wine: Xvfb did not start:" >&2
      cat "$folder/xvfb.log" >&2
      return 1
    fi
    sleep 0.01
  done
  if [ ! -s "$folder/xvfb.display" ]; then
    echo "wine: Xvfb gave no display number after ${tries} tries" >&2
    return 1
  fi
  DISPLAY=":$(tr -d '[:space:]' <"$folder/xvfb.display")"
  export DISPLAY
}

# Creates the prefix the first time (about 15 s); parallel callers wait on the lock.
ensure_wine_prefix() {
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine: creating the prefix $WINEPREFIX" >&2
      local log
      log=$(mktemp)
      if ! wineboot -i >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        exit 1
      fi
      rm -f "$log"
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
}
