#!/usr/bin/env bash
# measure-startup.sh [RUNS]: the time from the window being mapped to the title screen, and from
# the start to the title screen, of the Linux build (build/test/coilrun) and of the Windows build
# under wine (the program unpacked by scripts/test-windows.sh), taken in turns on one Xvfb so that
# both meet the same load. Prints each run and the medians. Run the test command (or
# test-windows.sh and a build of build/test) first.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/window/lib.sh
runs=${1:-5}
linux=$PWD/build/test/coilrun
windows=$PWD/build/windows/run/coilrun
export WINEPREFIX=$PWD/build/windows/wine
for program in "$linux" "$windows"; do
  [ -x "$program" ] || { echo "missing $program" >&2; exit 1; }
done

now() { date +%s.%N; }
# one_run PROGRAM: prints "mapped-to-title start-to-title" in seconds.
one_run() {
  local started mapped titled
  started=$(now)
  start_game "$1"
  until xdotool search --onlyvisible --name "^${WINDOW_TITLE}\$" >/dev/null 2>&1; do
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended before its window"
    sleep 0.01
  done
  mapped=$(now)
  until grep -qx 'FSM: I am now in Title Sequence START event' "$game_out"; do sleep 0.01; done
  titled=$(now)
  xdotool key Escape
  wait_game_exit 10
  awk -v s="$started" -v m="$mapped" -v t="$titled" 'BEGIN { printf "%.3f %.3f\n", t - m, t - s }'
}

start_xvfb
: >"$lib_work/linux" && : >"$lib_work/windows"
for run in $(seq "$runs"); do
  l=$(one_run "$linux")
  w=$(one_run "$windows")
  echo "run $run: linux $l, windows $w (mapped-to-title start-to-title, s)"
  echo "$l" >>"$lib_work/linux"
  echo "$w" >>"$lib_work/windows"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for build in linux windows; do
  echo "$build: median mapped-to-title $(cut -d' ' -f1 "$lib_work/$build" | median) s," \
    "start-to-title $(cut -d' ' -f2 "$lib_work/$build" | median) s"
done
