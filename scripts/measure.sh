#!/usr/bin/env bash
# Whole-process figures of the game against two floors, on a private Xvfb screen with Mesa's
# software OpenGL (llvmpipe) at 1280 x 720: frame rates and median frame times, time to the first
# frame, peak resident memory, and instructions per frame counted by callgrind. The floors and the
# game run alternately, several rounds each, and the ratios are taken within a round, so that a
# busy machine slows both sides of a ratio alike.
#
#   bash scripts/measure.sh            # about 6 to 9 minutes on two cores
#
# Settings (environment): ROUNDS (5), RUN_SECONDS (3, measured seconds per timed run),
# CG_FRAMES (2, frames counted by callgrind), CALLGRIND (1; 0 skips it), BUILD (build/measure),
# OUT (BUILD/results). With BASELINE set to a git revision (or BASELINE_BUILD to a folder where
# one is built already), that revision's game runs beside this one in every round, against the
# same floors, and its rows and ratios are reported with "base_" before their names.
#
#   BASELINE=main bash scripts/measure.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

rounds=${ROUNDS:-5}
run_seconds=${RUN_SECONDS:-3}
cg_frames=${CG_FRAMES:-2}
callgrind=${CALLGRIND:-1}
build=${BUILD:-build/measure}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
out=${OUT:-$build/results}
readonly title="Coilrun by Tamberlo"

bash scripts/install-deps.sh --tests
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target coilrun floor_empty floor_scene game_frames \
  >"$build/measure-build.log" 2>&1 || { cat "$build/measure-build.log"; exit 1; }
bin=$root/$build
base_bin=""
if [ -n "${BASELINE_BUILD:-}" ]; then
  base_bin=$(cd "$BASELINE_BUILD" && pwd)
elif [ -n "${BASELINE:-}" ]; then
  rm -rf "$build/baseline-src"
  mkdir -p "$build/baseline-src"
  git archive "$BASELINE" | tar -x -C "$build/baseline-src"
  cmake -S "$build/baseline-src" -B "$build/baseline" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/baseline" -j"$jobs" --target coilrun game_frames \
    >"$build/measure-baseline.log" 2>&1 || { cat "$build/measure-baseline.log"; exit 1; }
  base_bin=$root/$build/baseline
fi
rm -rf "$out"
mkdir -p "$out/runs" "$out/callgrind"
runs=$out/runs.tsv
printf 'round\trun\tfps\tmedian_ms\tfirst_frame_ms\tpeak_rss_kb\tsamples\tstill_frames\tmoving_median_ms\n' \
  >"$runs"

source scripts/measure-screen.sh

peak_rss() { sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1"; }

# counted ROUND NAME PROGRAM ARGS...: a floor or the game's frame counter, timed by its own
# frame meter; its last line is key=value pairs. A NAME starting "base_" runs the baseline's.
counted() {
  local round=$1 name=$2 program=$3
  shift 3
  local log=$out/runs/$name.$round
  local from=$bin
  [[ $name == base_* ]] && from=$base_bin
  /usr/bin/time -v -o "$log.time" "$from/bench/$program" --seconds "$run_seconds" \
    --t0-ns "$(date +%s%N)" "$@" >"$log.out" 2>"$log.err" ||
    { cat "$log.err" >&2; echo "$program failed" >&2; exit 1; }
  local line
  line=$(grep '^program=' "$log.out" | tail -n 1)
  field() {
    local rest=${line#* "$1"=}
    echo "${rest%% *}"
  }
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$round" "$name" "$(field fps)" \
    "$(field median_ms)" "$(field first_frame_ms)" "$(peak_rss "$log.time")" "$(field samples)" \
    "$(field still_frames)" "$(field moving_median_ms)" >>"$runs"
}

# The game itself, untouched, on its title screen (the 3-segment snake, two labels): Mesa's HUD
# dumps frames per second and frame time every half second; the time to the first frame is when
# the window's pixels first show a picture (tests/window/ink_timeline.py). Escape, released, ends
# it normally.
real_game() {
  local round=$1 name=${2:-coilrun}
  local from=$bin
  [ "$name" = coilrun ] || from=$base_bin
  local log=$out/runs/$name.$round
  rm -rf "$log.hud"
  mkdir -p "$log.hud"
  local t0
  python3 tests/window/ink_timeline.py --first-picture "$title" 320 400 640 70 >"$log.picture" &
  local watcher=$!
  t0=$(date +%s%N)
  (
    export GALLIUM_HUD=fps,frametime GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.5 \
      GALLIUM_HUD_DUMP_DIR=$log.hud
    status=0
    /usr/bin/time -v -o "$log.time" "$from/coilrun" 2>"$log.err" || status=$?
    echo "$status" >"$log.status"
  ) | while IFS= read -r line; do printf '%s %s\n' "${EPOCHREALTIME//[.,]/}" "$line"; done \
    >"$log.out" &
  game_pid=$!
  local wid=""
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
    [ -n "$wid" ] && break
    sleep 0.05
  done
  [ -n "$wid" ] || { cat "$log.err" >&2; echo "the game showed no window" >&2; exit 1; }
  sleep "$(awk -v s="$run_seconds" 'BEGIN { print s + 1.5 }')"
  xdotool windowfocus "$wid" 2>/dev/null || true
  sleep 0.2
  xdotool key Escape
  wait "$game_pid" || true
  game_pid=""
  if [ "$(cat "$log.status")" != 0 ] || ! grep -q 'Exiting' "$log.out"; then
    cat "$log.err" >&2
    echo "the game did not end cleanly on Escape" >&2
    exit 1
  fi
  wait "$watcher" || { cat "$log.picture" >&2; echo "no first picture seen" >&2; exit 1; }
  local first
  first=$(sed -n 's/.*first_picture_epoch_ms=\([0-9.]*\).*/\1/p' "$log.picture" |
    awk -v t0="$t0" '{ printf "%.1f", $1 - t0 / 1e6 }')
  # The first second holds start-up and the first frames: left out.
  python3 - "$log.hud" "$round" "$first" "$(peak_rss "$log.time")" "${name}_title" >>"$runs" <<'EOF'
import glob, statistics, sys
hud, round_, first, rss, name = sys.argv[1:]
def values(name):  # Mesa names the frame time's file "frametime_(ms)"
    with open(glob.glob(f"{hud}/{name}*")[0]) as f:
        return [float(line.split()[-1]) for line in f if line.strip()][2:]
fps, frametime = values("fps"), values("frametime")
print(f"{round_}\t{name}\t{statistics.median(fps):.2f}\t{statistics.median(frametime):.3f}"
      f"\t{first}\t{rss}\t-\t-\t{statistics.median(frametime):.3f}")
EOF
}

echo "== timed runs: $rounds rounds of $run_seconds s each"
for round in $(seq "$rounds"); do
  counted "$round" floor_empty floor_empty
  counted "$round" floor_scene_3 floor_scene --segments 3
  counted "$round" game_3 game_frames --segments 3
  [ -z "$base_bin" ] || counted "$round" base_game_3 game_frames --segments 3
  real_game "$round"
  [ -z "$base_bin" ] || real_game "$round" base_coilrun
  counted "$round" floor_scene_128 floor_scene --segments 128
  counted "$round" game_128 game_frames --segments 128
  [ -z "$base_bin" ] || counted "$round" base_game_128 game_frames --segments 128
  echo "round $round done"
done

# Instructions per frame: llvmpipe on the calling thread (LP_NUM_THREADS=0) and a fixed frame
# time in the game, so the counted frames repeat exactly from run to run. Only the main thread is
# counted: OpenAL's mixer thread works by the wall clock, not by the frame.
cg_run() {
  local name=$1 program=$2
  shift 2
  local file=$out/callgrind/$name
  LP_NUM_THREADS=0 valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes \
    --callgrind-out-file="$file" "$bin/bench/$program" --frames "$cg_frames" \
    --warmup-frames 2 "$@" >"$file.out" 2>"$file.err" ||
    { tail -n 20 "$file.err" >&2; echo "callgrind run of $program failed" >&2; exit 1; }
  local ir
  ir=$(sed -n 's/^totals: \([0-9]*\).*/\1/p' "$file-01")
  # Every counted frame must show something new: a frame the game kept whole costs next to nothing.
  local still
  still=$(sed -n 's/.* still_frames=\([0-9]*\).*/\1/p' "$file.out")
  [ "${still:-0}" = 0 ] || { echo "$program counted $still still frames" >&2; exit 1; }
  printf '%s\t%s\n' "$name" "$((ir / cg_frames))" >>"$out/callgrind.tsv"
  callgrind_annotate --inclusive=yes "$file-01" >"$file.inclusive.txt" 2>/dev/null || true
  callgrind_annotate "$file-01" >"$file.self.txt" 2>/dev/null || true
}

if [ "$callgrind" = 1 ]; then
  echo "== callgrind: $cg_frames frames per program"
  printf 'run\tir_per_frame\n' >"$out/callgrind.tsv"
  cg_run floor_empty floor_empty
  cg_run floor_scene_3 floor_scene --segments 3
  cg_run game_3 game_frames --segments 3
  cg_run floor_scene_128 floor_scene --segments 128
  cg_run game_128 game_frames --segments 128
fi

python3 - "$runs" "$out/callgrind.tsv" <<'EOF' | tee "$out/summary.md"
import csv, os, statistics, sys
runs_file, cg_file = sys.argv[1:]
rows = list(csv.DictReader(open(runs_file), delimiter="\t"))
by = {}
for r in rows:
    by.setdefault(r["run"], {})[int(r["round"])] = r
def med(run, key):
    return statistics.median(float(r[key]) for r in by[run].values())
def ratio(a, b, key="median_ms"):
    return statistics.median(float(by[a][k][key]) / float(by[b][k][key])
                             for k in by[a] if k in by[b])
order = ["floor_empty", "floor_scene_3", "game_3", "base_game_3", "coilrun_title",
         "base_coilrun_title", "floor_scene_128", "game_128", "base_game_128"]
order = [run for run in order if run in by]
print(f"Rounds: {len(by['game_3'])}; medians over rounds.\n")
print("| run | fps | median frame ms | still frames | median ms, moving frames | first frame ms "
      "| peak RSS MiB |")
print("|---|---|---|---|---|---|---|")
for run in order:
    first = med(run, "first_frame_ms")
    still = "-" if run.endswith("coilrun_title") else f"{med(run, 'still_frames'):.0f}"
    print(f"| {run} | {med(run, 'fps'):.1f} | {med(run, 'median_ms'):.2f} | {still} | "
          f"{med(run, 'moving_median_ms'):.2f} | {first:.0f} | {med(run, 'peak_rss_kb') / 1024:.1f} |")
print(f"\nSamples per pixel: {by['game_3'][1]['samples']} (8 requested)\n")
# A still frame (nothing moved, the game kept the last one) costs little, and between two steps
# there are many of them; the budget is judged on the frames in which the snake moves.
print("| ratio per round, median over rounds | moving frames | all frames |")
print("|---|---|---|")
pairs = [("game_3", "floor_scene_3"), ("game_128", "floor_scene_128"),
         ("coilrun_title", "floor_scene_3"), ("floor_scene_3", "floor_empty"),
         ("floor_scene_128", "floor_empty"), ("game_3", "floor_empty")]
if "base_game_3" in by:
    pairs += [("base_game_3", "floor_scene_3"), ("base_game_128", "floor_scene_128"),
              ("base_coilrun_title", "floor_scene_3"), ("game_3", "base_game_3"),
              ("game_128", "base_game_128"), ("coilrun_title", "base_coilrun_title")]
for a, b in pairs:
    print(f"| {a} / {b} | {ratio(a, b, 'moving_median_ms'):.2f} | {ratio(a, b):.2f} |")
if os.path.exists(cg_file):
    cg = {r["run"]: int(r["ir_per_frame"]) for r in csv.DictReader(open(cg_file), delimiter="\t")}
    print("\n| callgrind, main thread | instructions per frame |")
    print("|---|---|")
    for run in ["floor_empty", "floor_scene_3", "game_3", "floor_scene_128", "game_128"]:
        print(f"| {run} | {cg[run] / 1e6:.1f} M |")
    print(f"\ngame_3 / floor_scene_3: {cg['game_3'] / cg['floor_scene_3']:.2f}; "
          f"game_128 / floor_scene_128: {cg['game_128'] / cg['floor_scene_128']:.2f}")
EOF
echo "Raw runs, logs and callgrind files: $out"
