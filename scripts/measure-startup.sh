#!/usr/bin/env bash
# Start-up figures of the game against the empty window, side by side on a private Xvfb screen
# with Mesa's software OpenGL at 1280 x 720: time from launch to the first picture in the window
# (read from its pixels), the process's CPU time until then, peak resident memory on the title
# screen, how long the loop's first frames take against a steady title frame, and when "Press
# SPACE to begin" first shows in the window's pixels after the title screen began. The programs
# run alternately, several rounds, and ratios are taken within a round.
#
#   bash scripts/measure-startup.sh      # about 2 minutes on two cores
#
# Settings (environment): ROUNDS (5), RUN_SECONDS (3, seconds on the title screen per run),
# BUILD (build/measure), OUT (BUILD/startup), GAME (BUILD/coilrun: the game binary to watch, for
# example a sanitizer build's).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

rounds=${ROUNDS:-5}
run_seconds=${RUN_SECONDS:-3}
build=${BUILD:-build/measure}
out=${OUT:-$build/startup}
readonly title="Coilrun by Tamberlo"
readonly title_line="FSM: I am now in Title Sequence START event"

bash scripts/install-deps.sh --tests
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target coilrun floor_empty game_frames \
  >"$build/measure-build.log" 2>&1 || { cat "$build/measure-build.log"; exit 1; }
bin=$root/$build
game=$(realpath "${GAME:-$bin/coilrun}")
rm -rf "$out"
mkdir -p "$out/runs"
runs=$out/runs.tsv
printf 'round\trun\tfirst_frame_ms\tfirst_frame_cpu_ms\tpeak_rss_kb\tmedian_ms\tfirst_loop_frames_ms\tcpu_per_frame_ms\tfirst_loop_frames_cpu_ms\tsubtitle_ms\n' \
  >"$runs"

source scripts/measure-screen.sh

peak_rss() { sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1"; }

# The pixel watcher, raised above the machine's other work where that is allowed, so that it sees
# the first picture, and reads the CPU time the program had used by then, without delay.
watch=(python3 tests/window/ink_timeline.py)
if nice -n -10 true 2>/dev/null; then watch=(nice -n -10 "${watch[@]}"); fi

first_picture_cpu() { sed -n 's/.*first_picture_cpu_ms=\([0-9.]*\).*/\1/p' "$1"; }

# first_picture_ms FILE T0_NS: milliseconds from T0 to the first picture the watcher saw.
first_picture_ms() {
  sed -n 's/.*first_picture_epoch_ms=\([0-9.]*\).*/\1/p' "$1" |
    awk -v t0="$2" '{ printf "%.1f", $1 - t0 / 1e6 }'
}

# counted ROUND NAME WINDOW PROGRAM ARGS...: the empty window or the game's frame counter on the
# title screen, timed by its own frame meter; the first picture is read from the pixels of the
# window named WINDOW.
counted() {
  local round=$1 name=$2 window=$3 program=$4
  shift 4
  local log=$out/runs/$name.$round t0
  "${watch[@]}" --first-picture "$window" 320 400 640 70 >"$log.picture" &
  local watcher=$!
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$log.time" "$bin/bench/$program" --seconds "$run_seconds" \
    --t0-ns "$t0" "$@" >"$log.out" 2>"$log.err" ||
    { cat "$log.err" >&2; echo "$program failed" >&2; exit 1; }
  wait "$watcher" || { cat "$log.picture" >&2; echo "no first picture seen" >&2; exit 1; }
  local line
  line=$(grep '^program=' "$log.out" | tail -n 1)
  field() {
    local rest=${line#* "$1"=}
    echo "${rest%% *}"
  }
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t-\n' "$round" "$name" \
    "$(first_picture_ms "$log.picture" "$t0")" "$(first_picture_cpu "$log.picture")" \
    "$(peak_rss "$log.time")" "$(field median_ms)" \
    "$(field first_loop_frames_ms)" "$(field cpu_per_frame_ms)" \
    "$(field first_loop_frames_cpu_ms)" >>"$runs"
}

# The game itself, untouched, on its title screen. Each stdout line is stamped on arrival; the
# first picture and the subtitle's first appearance are read from the window's pixels
# (tests/window/ink_timeline.py). Escape, released, ends it normally.
real_game() {
  local round=$1
  local log=$out/runs/coilrun.$round
  local t0
  : >"$log.out"
  "${watch[@]}" "$title" "$log.out" "$title_line" 320 400 640 70 1.5 \
    >"$log.ink" 2>&1 &
  local watcher=$!
  t0=$(date +%s%N)
  (
    status=0
    if [ "$game_sanitized" = 1 ]; then
      export LSAN_OPTIONS=leak_check_at_exit=0 LP_NUM_THREADS=0
    fi
    /usr/bin/time -v -o "$log.time" "$game" 2>"$log.err" || status=$?
    echo "$status" >"$log.status"
  ) | while IFS= read -r line; do printf '%s %s\n' "${EPOCHREALTIME//[.,]/}" "$line"; done \
    >>"$log.out" &
  game_pid=$!
  wait "$watcher" || { cat "$log.ink" >&2; echo "the subtitle could not be watched" >&2; exit 1; }
  local wid
  wid=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
  sleep "$(awk -v s="$run_seconds" 'BEGIN { print (s > 1.5 ? s - 1.5 : 0) }')"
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
  local first subtitle
  first=$(first_picture_ms "$log.ink" "$t0")
  subtitle=$(sed -n 's/.*dark_until_ms=\([0-9.]*\) first_ink_ms=\([0-9.]*\).*/\1-\2/p' "$log.ink")
  printf '%s\tcoilrun_title\t%s\t%s\t%s\t-\t-\t-\t-\t%s\n' "$round" "$first" \
    "$(first_picture_cpu "$log.ink")" "$(peak_rss "$log.time")" \
    "${subtitle:-none}" >>"$runs"
}

# Asked once, before any clock starts: ldd takes tens of milliseconds.
game_sanitized=0
if [[ $(ldd "$game") == *libasan* ]]; then game_sanitized=1; fi

echo "== $rounds rounds"
for round in $(seq "$rounds"); do
  counted "$round" floor_empty "Coilrun floor: empty" floor_empty
  real_game "$round"
  counted "$round" game_title "$title" game_frames --title
  echo "round $round done"
done

python3 - "$runs" <<'EOF' | tee "$out/summary.md"
import csv, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
by = {}
for r in rows:
    by.setdefault(r["run"], {})[int(r["round"])] = r
rounds = sorted(by["floor_empty"])
def per_round(f):
    return [f(k) for k in rounds]
def fmt(values, digits=2):
    return ", ".join(f"{v:.{digits}f}" for v in values)
# The first picture: from launch to the first poll of the window's pixels that saw it.
first = lambda run, k: float(by[run][k]["first_frame_ms"])
rss = lambda run, k: float(by[run][k]["peak_rss_kb"]) / 1024
print(f"Rounds: {len(rounds)}; medians over rounds, each round's figure in brackets.\n")
print("| | median | rounds |")
print("|---|---|---|")
for run in ["floor_empty", "coilrun_title", "game_title"]:
    v = per_round(lambda k: first(run, k))
    print(f"| first picture ms, {run} | {statistics.median(v):.0f} | {fmt(v, 0)} |")
v = per_round(lambda k: first("coilrun_title", k) / first("floor_empty", k))
print(f"| first picture, coilrun / floor_empty | **{statistics.median(v):.2f}** | {fmt(v)} |")
v = per_round(lambda k: first("game_title", k) / first("floor_empty", k))
print(f"| first picture, game_title / floor_empty | {statistics.median(v):.2f} | {fmt(v)} |")
# CPU time of the process (every thread) when the watcher saw its first picture.
cpu = lambda run, k: float(by[run][k]["first_frame_cpu_ms"])
for run in ["floor_empty", "coilrun_title", "game_title"]:
    v = per_round(lambda k: cpu(run, k))
    print(f"| CPU ms to the first picture, {run} | {statistics.median(v):.0f} | {fmt(v, 0)} |")
v = per_round(lambda k: cpu("coilrun_title", k) / cpu("floor_empty", k))
print(f"| CPU to the first picture, coilrun / floor_empty | **{statistics.median(v):.2f}** | {fmt(v)} |")
for run in ["floor_empty", "coilrun_title", "game_title"]:
    v = per_round(lambda k: rss(run, k))
    print(f"| peak RSS MiB, {run} | {statistics.median(v):.1f} | {fmt(v, 1)} |")
v = per_round(lambda k: rss("coilrun_title", k) - rss("floor_empty", k))
print(f"| peak RSS, coilrun - floor_empty, MiB | **{statistics.median(v):.1f}** | {fmt(v, 1)} |")
# The game's frame counter on the title screen: its loop's first frames against a steady frame
# (the median frame; in CPU time, the mean over the measured frames), and the same for the empty
# window, whose first frame holds the first swap as the game's does.
for run in ["game_title", "floor_empty"]:
    steady = per_round(lambda k: float(by[run][k]["median_ms"]))
    steady_cpu = per_round(lambda k: float(by[run][k]["cpu_per_frame_ms"]))
    loops = per_round(lambda k: [float(x) for x in by[run][k]["first_loop_frames_ms"].split(",")])
    loops_cpu = per_round(
        lambda k: [float(x) for x in by[run][k]["first_loop_frames_cpu_ms"].split(",")])
    print(f"| {run}: steady frame ms, wall (median) | {statistics.median(steady):.2f} | {fmt(steady)} |")
    print(f"| {run}: steady frame ms, CPU (mean) | {statistics.median(steady_cpu):.2f} | {fmt(steady_cpu)} |")
    for i in range(3):
        v = [l[i] for l in loops]
        c = [l[i] for l in loops_cpu]
        print(f"| {run}: loop frame {i + 1} ms, wall | {statistics.median(v):.2f} | {fmt(v)} |")
        print(f"| {run}: loop frame {i + 1} ms, CPU | {statistics.median(c):.2f} | {fmt(c)} |")
    v = [l[0] / s for l, s in zip(loops, steady)]
    c = [l[0] / s for l, s in zip(loops_cpu, steady_cpu)]
    print(f"| {run}: loop frame 1 / steady frame, wall | **{statistics.median(v):.2f}** | {fmt(v)} |")
    print(f"| {run}: loop frame 1 / steady frame, CPU | **{statistics.median(c):.2f}** | {fmt(c)} |")
subs = per_round(lambda k: by["coilrun_title"][k]["subtitle_ms"])
print(f"| subtitle first shown, ms after the title began (between) | | {', '.join(subs)} |")
EOF
echo "Raw runs and logs: $out"
