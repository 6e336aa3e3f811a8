#!/usr/bin/env bash
# The frame cap in practice: the unmodified game on its title screen, on a private Xvfb screen
# with Mesa's software OpenGL, uncapped and with each --max-fps value given, RUN_SECONDS
# (default 30) each. Reports the frame rate over that span (Mesa's HUD, half-second periods)
# and the CPU time the process used per second of it (from /proc/PID/stat).
#
#   bash scripts/measure-cap.sh            # uncapped, --max-fps 20, --max-fps 30, --vsync
#   bash scripts/measure-cap.sh 20 45      # uncapped, then --max-fps 20 and 45
#
# Settings (environment): RUN_SECONDS (30), BUILD (build/measure), OUT (BUILD/cap-results).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

run_seconds=${RUN_SECONDS:-30}
build=${BUILD:-build/measure}
out=${OUT:-$build/cap-results}
readonly title="Coilrun by Tamberlo"
caps=("$@")
[ ${#caps[@]} -gt 0 ] || caps=(20 30 vsync)

bash scripts/install-deps.sh --tests
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target coilrun >"$build/cap-build.log" 2>&1 ||
  { cat "$build/cap-build.log"; exit 1; }
rm -rf "$out"
mkdir -p "$out"

source scripts/measure-screen.sh
ticks_per_second=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# run NAME ARGS...: the game for a second of start-up plus run_seconds, then Escape.
run() {
  local name=$1
  shift
  local log=$out/$name
  mkdir -p "$log.hud"
  GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.5 \
    GALLIUM_HUD_DUMP_DIR=$log.hud "$root/$build/coilrun" "$@" >"$log.out" 2>"$log.err" &
  game_pid=$!
  local wid=""
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
    [ -n "$wid" ] && break
    sleep 0.05
  done
  [ -n "$wid" ] || { cat "$log.err" >&2; echo "the game showed no window" >&2; exit 1; }
  sleep 1
  local t0 c0 t1 c1
  t0=$(date +%s%N)
  c0=$(cpu_ticks "$game_pid")
  sleep "$run_seconds"
  c1=$(cpu_ticks "$game_pid")
  t1=$(date +%s%N)
  xdotool windowfocus "$wid" 2>/dev/null || true
  sleep 0.2
  xdotool key Escape
  wait "$game_pid" || { cat "$log.err" >&2; echo "$name did not end cleanly" >&2; exit 1; }
  game_pid=""
  # The HUD's periods that lie inside the measured span: the first two (start-up) left out,
  # as many as the span holds.
  python3 - "$log.hud" "$name" "$((c1 - c0))" "$ticks_per_second" "$t0" "$t1" "$run_seconds" <<'EOF'
import glob, statistics, sys
hud, name, ticks, hz, t0, t1, span = sys.argv[1:]
with open(glob.glob(f"{hud}/fps*")[0]) as f:
    fps = [float(line.split()[-1]) for line in f if line.strip()][2:2 + int(float(span) * 2)]
seconds = (int(t1) - int(t0)) / 1e9
cpu = int(ticks) / int(hz) / seconds
print(f"| {name} | {statistics.mean(fps):.2f} | {min(fps):.1f} to {max(fps):.1f} | {cpu:.2f} |")
EOF
}

{
  echo "Title screen, $run_seconds s each; frames a second are the mean of half-second periods."
  echo
  echo "| run | frames a second | range of periods | CPU seconds per second |"
  echo "|---|---|---|---|"
  run uncapped
  for cap in "${caps[@]}"; do
    if [ "$cap" = vsync ]; then
      run vsync --vsync
    else
      run "max-fps-$cap" --max-fps "$cap"
    fi
  done
} | tee "$out/summary.md"
echo "Logs and HUD dumps: $out"
