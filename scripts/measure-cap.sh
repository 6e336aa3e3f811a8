#!/usr/bin/env bash
# The frame cap in practice: the unmodified game on a private Xvfb screen with Mesa's software
# OpenGL. First its title screen uncapped and with each --max-fps value given, RUN_SECONDS
# (default 30) each: the frames swapped a second over that span (Mesa's HUD, half-second periods)
# and the CPU time the process used per second of it (its threads' times as the scheduler counts
# them). Then the still screens at --max-fps 60 and with --vsync, where a paced game shows only
# frames that changed and sleeps until its next change: the CPU time and the loop's turns (frames
# run) of the title screen (10 s, from 10 s after launch), of the pause screen (10 s, from 1 s
# after P) and of the game-over screen (2 s: it lasts 3), and the frame rate and CPU time of play
# (4 s), in REPEATS rounds. With BASELINE set to a git revision, that revision is built too and
# measured in the same rounds, turn about, so that the two sides share the machine's load.
#
#   bash scripts/measure-cap.sh            # uncapped, --max-fps 20, --max-fps 30, --vsync; still
#   bash scripts/measure-cap.sh 20 45      # uncapped, then --max-fps 20 and 45; still screens
#   BASELINE=main bash scripts/measure-cap.sh still   # the still screens only, beside main's
#
# Settings (environment): RUN_SECONDS (30), REPEATS (3), BASELINE (none), BUILD (build/measure),
# OUT (BUILD/cap-results), JOBS (the build's parallel jobs; all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

run_seconds=${RUN_SECONDS:-30}
repeats=${REPEATS:-3}
baseline=${BASELINE:-}
build=${BUILD:-build/measure}
out=${OUT:-$build/cap-results}
readonly title="Coilrun by Tamberlo"
caps=("$@")
[ ${#caps[@]} -gt 0 ] || caps=(20 30 vsync)
only_still=0
[ "${caps[*]}" = still ] && only_still=1

bash scripts/install-deps.sh --tests
# build_game SOURCE DIR: the game, optimised, from SOURCE into DIR.
build_game() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" -j"${JOBS:-$(nproc)}" --target coilrun >"$2/cap-build.log" 2>&1 ||
    { cat "$2/cap-build.log"; exit 1; }
}
build_game . "$build"
# The loop's turns, counted by a wrapper of glfwPollEvents preloaded into the game.
gcc -O2 -shared -fPIC -o "$build/loop_counter.so" bench/loop_counter.c -ldl
if [ -n "$baseline" ]; then
  rm -rf "$build/baseline-src"
  mkdir -p "$build/baseline-src"
  git archive "$baseline" | tar -x -C "$build/baseline-src"
  build_game "$build/baseline-src" "$build/baseline"
fi
rm -rf "$out"
mkdir -p "$out"

source scripts/measure-screen.sh
# cpu_over PID SECONDS: the nanoseconds the process's threads ran over the next SECONDS, as the
# scheduler counts them (the clock ticks of /proc/PID/stat would be 0.1 % of a core over 10 s, too
# coarse for a still screen). Each thread is read every 20 ms, so that one that ends within the
# span (the audio device's mixer stops while the device rests) counts up to its last reading.
cpu_over() {
  python3 - "$1" "$2" <<'EOF'
import glob, sys, time
pid, seconds = sys.argv[1], float(sys.argv[2])
def read():
    times = {}
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                times[path] = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return times
start = read()
last = dict(start)
end = time.monotonic() + seconds
while time.monotonic() < end:
    time.sleep(0.02)
    last.update(read())
print(sum(ns - start.get(path, 0) for path, ns in last.items()))
EOF
}

# wait_window: the id of the game's window once it is mapped.
wait_window() {
  local wid=""
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    sleep 0.05
  done
  echo "the game showed no window" >&2
  exit 1
}

# run NAME ARGS...: the game for a second of start-up plus run_seconds, then Escape.
run() {
  local name=$1
  shift
  local log=$out/$name
  mkdir -p "$log.hud"
  GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.5 \
    GALLIUM_HUD_DUMP_DIR=$log.hud "$root/$build/coilrun" "$@" >"$log.out" 2>"$log.err" &
  game_pid=$!
  local wid
  wid=$(wait_window) || { cat "$log.err" >&2; exit 1; }
  sleep 1
  local t0 t1 cpu
  t0=$(date +%s%N)
  cpu=$(cpu_over "$game_pid" "$run_seconds")
  t1=$(date +%s%N)
  xdotool windowfocus "$wid" 2>/dev/null || true
  sleep 0.2
  xdotool key Escape
  wait "$game_pid" || { cat "$log.err" >&2; echo "$name did not end cleanly" >&2; exit 1; }
  game_pid=""
  # The HUD's periods that lie inside the measured span: the first two (start-up) left out,
  # as many as the span holds.
  python3 - "$log.hud" "$name" "$cpu" "$t0" "$t1" "$run_seconds" <<'EOF'
import glob, statistics, sys
hud, name, cpu_ns, t0, t1, span = sys.argv[1:]
with open(glob.glob(f"{hud}/fps*")[0]) as f:
    fps = [float(line.split()[-1]) for line in f if line.strip()][2:2 + int(float(span) * 2)]
seconds = (int(t1) - int(t0)) / 1e9
cpu = int(cpu_ns) / 1e9 / seconds
print(f"| {name} | {statistics.mean(fps):.2f} | {min(fps):.1f} to {max(fps):.1f} | {cpu:.2f} |")
EOF
}

# wait_line LOG TEXT COUNT SECONDS: waits until the game has printed TEXT COUNT times.
wait_line() {
  for _ in $(seq $(($4 * 20))); do
    [ "$(grep -c -x -- "$2" "$1" || true)" -ge "$3" ] && return 0
    kill -0 "$game_pid" 2>/dev/null || { echo "the game ended waiting for '$2'" >&2; exit 1; }
    sleep 0.05
  done
  echo "'$2' not printed $3 times within $4 s" >&2
  exit 1
}
# span SECONDS: "cpu_percent frames_shown_a_second loop_turns_a_second" over the next SECONDS,
# the frames shown counted from the HUD's periods that end within it.
span() {
  local hud t0 cpu n0 l0 t1 n1 l1
  hud=$(ls "$hud_dir"/fps* 2>/dev/null | head -n 1)
  t0=$(date +%s%N) n0=$(wc -l <"$hud") l0=$(loop_turns)
  cpu=$(cpu_over "$game_pid" "$1")
  t1=$(date +%s%N) n1=$(wc -l <"$hud") l1=$(loop_turns)
  sed -n "$((n0 + 1)),${n1}p" "$hud" | awk -v cpu="$cpu" \
    -v ns=$((t1 - t0)) -v turns=$((l1 - l0)) '{ fps += $1; n++ }
      END { printf "%.2f %s %.1f\n", 100 * cpu / ns,
                   n ? sprintf("%.1f", fps / n) : "0", turns / (ns / 1e9) }'
}
loop_turns() { od -An -tu8 -N8 "$loop_file" | tr -d ' '; }
# still_screens NAME BINARY PACING...: one game paced so from launch to the pause screen, as one
# table row: title, play, game over, then a second game paused.
still_screens() {
  local name=$1 game=$2 log=$out/still-$1-${3#--}-$round wid title_s play_s over_s pause_s
  shift 2
  local pacing="$*"
  hud_dir=$log.hud
  loop_file=$log.loops
  mkdir -p "$hud_dir"
  rm -f "$loop_file"
  LD_PRELOAD=$root/$build/loop_counter.so LOOP_COUNT_FILE=$loop_file \
    GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.5 \
    GALLIUM_HUD_DUMP_DIR=$hud_dir "$game" "$@" >"$log.out" 2>"$log.err" &
  game_pid=$!
  wid=$(wait_window) || { cat "$log.err" >&2; exit 1; }
  sleep 10
  title_s=$(span 10)
  xdotool windowfocus "$wid" 2>/dev/null || true
  sleep 0.2
  xdotool key space
  wait_line "$log.out" "FSM: Start Playing" 1 20
  sleep 0.5
  play_s=$(span 4)
  wait_line "$log.out" "Detected leaving playfield" 1 20
  sleep 0.5
  over_s=$(span 2)
  wait_line "$log.out" "FSM: I am now in Title Sequence START event" 2 20
  sleep 0.5
  xdotool key space
  wait_line "$log.out" "FSM: Start Playing" 2 20
  sleep 0.5
  xdotool key p
  wait_line "$log.out" "Paused" 1 10
  sleep 1
  pause_s=$(span 10)
  xdotool key Escape
  wait "$game_pid" || { cat "$log.err" >&2; echo "$name did not end cleanly" >&2; exit 1; }
  game_pid=""
  read -r tc tf tl <<<"$title_s"
  read -r pc pf pl <<<"$pause_s"
  read -r oc of ol <<<"$over_s"
  read -r yc yf yl <<<"$play_s"
  echo "| $name | $pacing | $round | $tc | $tf | $tl | $pc | $pf | $pl | $oc | $of | $ol |" \
    "$yf | $yl | $yc |"
}

{
  if [ "$only_still" -eq 0 ]; then
    echo "Title screen, $run_seconds s each; frames shown a second are the mean of the HUD's"
    echo "periods (half a second, or until the next frame shown when none is for longer)."
    echo
    echo "| run | frames shown a second | range of periods | CPU seconds per second |"
    echo "|---|---|---|---|"
    run uncapped
    for cap in "${caps[@]}"; do
      if [ "$cap" = vsync ]; then
        run vsync --vsync
      else
        run "max-fps-$cap" --max-fps "$cap"
      fi
    done
    echo
  fi
  echo "Still screens and play, paced: CPU in % of one core, frames shown a second and the"
  echo "loop's turns a second (frames updated, shown or not)."
  echo
  echo "| build | pacing | round | title CPU | title shown | title loop | pause CPU | pause shown |" \
    "pause loop | game over CPU | game over shown | game over loop | play shown | play loop |" \
    "play CPU |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  for round in $(seq "$repeats"); do
    for pacing in "--max-fps 60" --vsync; do
      # shellcheck disable=SC2086  # the pacing's words are the game's arguments
      still_screens this "$root/$build/coilrun" $pacing
      if [ -n "$baseline" ]; then
        # shellcheck disable=SC2086
        still_screens "$baseline" "$root/$build/baseline/coilrun" $pacing
      fi
    done
  done
} | tee "$out/summary.md"
echo "Logs and HUD dumps: $out"
