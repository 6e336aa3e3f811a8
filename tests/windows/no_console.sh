#!/usr/bin/env bash
# no_console.sh FOLDER LAUNCHER: the program started as Explorer starts it, with no console and no
# standard streams (LAUNCHER is no_console_launch.exe): it plays, and Escape ends it with status 0;
# and a start-up failure, which it has nowhere to print, shows its message in a box, after which
# the program ends with status 1.
set -euo pipefail
source "$(dirname "$0")/../window/lib.sh"
folder=$1
launcher=$2
: "${WINEPREFIX:?the wine prefix that test-windows.sh prepared}"
export LC_ALL=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 20 wineserver -w || wineserver -k

# launch EXE: runs it through the launcher in the background; its report goes to game_out.
launch() {
  wine "$launcher" "$(echo "Z:$1" | tr / '\\')" 60 >"$game_out" 2>"$game_err" &
  game_pid=$!
}
# wait_named TITLE: prints the id of a window titled TITLE once it shows.
wait_named() {
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    kill -0 "$game_pid" 2>/dev/null || fail "the program ended before a window titled '$1'"
    sleep 0.1
  done
  fail "no window titled '$1' within 30 s"
}
# wait_launch: waits for the launcher (not in $(...): only this shell can wait for it).
wait_launch() {
  wait "$game_pid" || true
  game_pid=""
}
report() { tr -d '\r' <"$game_out"; }  # the launcher's line, as a Windows console program ends it

start_xvfb
launch "$folder/coilrun.exe"
wid=$(wait_named "$WINDOW_TITLE")
sleep 1
focus_window "$wid"
xdotool key Escape
wait_launch
[ "$(report)" = "exit status 0" ] || fail "after Escape with no streams: $(report)"

broken=$lib_work/broken
cp -r "$folder" "$broken"
rm "$broken/fonts/FreeSans.ttf"
launch "$broken/coilrun.exe"
box=$(wait_named Coilrun)
screenshot "$box" "$lib_work/box.png"
[ "$(pixels "$lib_work/box.png" 0 0 400 120 | awk '$3 < 60 && $4 < 60 && $5 < 60' | wc -l)" -gt 50 ] ||
  fail "the box shows no text"
focus_window "$box"
xdotool key Return
wait_launch
[ "$(report)" = "exit status 1" ] || fail "after the box: $(report)"
echo "no console: plays and ends with 0 on Escape; a failure shows a box, then status 1"
