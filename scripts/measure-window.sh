#!/usr/bin/env bash
# Measures the game in its real 1280x720 window on a private Xvfb display with Mesa's llvmpipe:
# frames per second (Mesa's own frame counter, GALLIUM_HUD; nothing is added to the game), the
# time from start to the first frame on screen and the peak resident memory.
# Usage: scripts/measure-window.sh [BINARY] [SECONDS]  (default: build/release/coilrun, 10 s).
# The binary is built with scripts/run-game.sh's settings when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
game=${1:-build/release/coilrun}
seconds=${2:-10}
if [ ! -x "$game" ] && [ "$game" = build/release/coilrun ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCOILRUN_TESTS=OFF -DCOILRUN_BENCH=OFF \
    >/dev/null
  cmake --build build/release --target coilrun -j"$(nproc)" >/dev/null
fi
source tests/window/lib.sh
start_xvfb

hud=$lib_work/hud
mkdir -p "$hud"
shot=$lib_work/shot.png
started=$(date +%s%N)
(
  # One fps figure per second into $hud/fps, with the overlay itself hidden.
  export GALLIUM_HUD=simple,fps GALLIUM_HUD_DUMP_DIR=$hud GALLIUM_HUD_VISIBLE=false \
    GALLIUM_HUD_PERIOD=1
  exec /usr/bin/time -f '%M' -o "$lib_work/rss" "$game" >"$game_out" 2>"$game_err"
) &
game_pid=$!

# The first frame is the first screenshot that shows the clear colour in a corner. Screenshots
# take a few tens of milliseconds, so the figure is an upper bound within one of them.
wid=$(wait_window)
mapped=$(date +%s%N)
first=""
for _ in $(seq 600); do
  if screenshot "$wid" "$shot" && [ "$(pixel "$shot" 2 2)" = "26 24 31" ]; then
    first=$(date +%s%N)
    break
  fi
done
[ -n "$first" ] || fail "no frame with the clear colour within 600 screenshots"

sleep "$seconds"
request_close "$wid"
wait_game_exit 20
check_clean_exit "the window was asked to close"

ms() { echo $((($1 - started) / 1000000)); }
# The first second holds start-up; the last may be cut short by the close.
fps=$(awk 'NR > 1 { v[++n] = $1 } END {
  if (n < 2) { print "n/a"; exit }
  min = max = v[1]
  for (i = 1; i < n; ++i) { sum += v[i]; if (v[i] < min) min = v[i]; if (v[i] > max) max = v[i] }
  printf "%.1f mean, %.1f min, %.1f max over %d s", sum / (n - 1), min, max, n - 1 }' "$hud/fps")
echo "binary:            $game"
echo "window mapped:     $(ms "$mapped") ms after start"
echo "first frame shown: $(ms "$first") ms after start (at most)"
echo "frames per second: $fps"
echo "peak RSS:          $(cat "$lib_work/rss") KiB"
