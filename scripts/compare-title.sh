#!/usr/bin/env bash
# Counts the pixels in which two builds of the game draw their title screen differently, in a
# 1280x720 window under Xvfb with Mesa's software OpenGL. Each game is shot eight times, 0.15 s
# apart; the subtitle blinks, so the count printed is the smallest over all pairs of shots (two
# shots in the same phase of the blink). Then, where both builds hold the game's frame writer
# (tests/gl/coilrun_gl_frames beside the game), the frames it writes from a fixed seed with fixed
# frame times (title, placement, two frames of play, game over, drawn as the game's loop draws
# them) are compared one by one. Usage: scripts/compare-title.sh GAME-A GAME-B
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 GAME-A GAME-B" >&2; exit 2; }
source "$(dirname "$0")/../tests/window/lib.sh"

start_xvfb
shoot() {  # shoot GAME NAME: eight title screens, NAME-1.png to NAME-8.png
  start_game "$1"
  local wid
  wid=$(wait_window)
  focus_window "$wid"
  wait_printed "FSM: I am now in Title Sequence START event" 60
  sleep 1
  for i in $(seq 8); do
    screenshot "$wid" "$lib_work/$2-$i.png"
    sleep 0.15
  done
  xdotool key Escape
  wait_game_exit 10
  game_pid=""
}
shoot "$1" a
shoot "$2" b

best=""
for a in "$lib_work"/a-*.png; do
  for b in "$lib_work"/b-*.png; do
    # A large count may come out as "1.2e+05": read as a number, whatever its form.
    n=$(compare -metric AE "$a" "$b" null: 2>&1 | awk '{ printf "%d", $1 }' || true)
    if [ -z "$best" ] || [ "$n" -lt "$best" ]; then best=$n; fi
  done
done
echo "title screens at 1280x720: $best pixels differ"

# frame_writer GAME: the frame writer of the build GAME is in (tests/gl/, or tests/ in older builds).
frame_writer() {
  local dir
  dir=$(dirname "$1")
  if [ -x "$dir/tests/gl/coilrun_gl_frames" ]; then echo "$dir/tests/gl/coilrun_gl_frames"; fi
  if [ -x "$dir/tests/coilrun_gl_frames" ]; then echo "$dir/tests/coilrun_gl_frames"; fi
}
frames_a=$(frame_writer "$1" | head -n 1)
frames_b=$(frame_writer "$2" | head -n 1)
if [ -n "$frames_a" ] && [ -n "$frames_b" ]; then
  "$frames_a" --write "$lib_work/a.rgba" >/dev/null
  "$frames_b" --write "$lib_work/b.rgba" >/dev/null
  python3 - "$lib_work/a.rgba" "$lib_work/b.rgba" <<'EOF'
import sys
names = ["title", "title, a frame later", "placement done", "play, mid-glide",
         "play, a frame later", "game over"]
size = 1280 * 720 * 4
a, b = (open(path, "rb").read() for path in sys.argv[1:])
if len(a) != len(b) or len(a) != size * len(names):
    sys.exit(f"the frame writers wrote {len(a)} and {len(b)} bytes")
for k, name in enumerate(names):
    fa, fb = a[k * size:(k + 1) * size], b[k * size:(k + 1) * size]
    differ = sum(1 for i in range(0, size, 4) if fa[i:i + 3] != fb[i:i + 3]) if fa != fb else 0
    print(f"frame '{name}' at 1280x720: {differ} pixels differ ({100 * differ / (size // 4):.3f} %)")
EOF
fi
