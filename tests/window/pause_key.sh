#!/usr/bin/env bash
# Pressing P during play with a real key: "PAUSED" shows centred where "GAME OVER" would, and for
# two seconds nothing on screen moves (no step, no glide); P again resumes and the snake moves on.
# Taking the keyboard focus away from the window pauses again, and giving it back does not
# resume. Escape then quits with status 0.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1

start_xvfb
start_game "$game"
wid=$(wait_window)
focus_window "$wid"

wait_line() {  # wait_line TEXT SECONDS
  for _ in $(seq $(($2 * 20))); do
    grep -q -x -- "$1" "$game_out" && return 0
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended while waiting for '$1'"
    sleep 0.05
  done
  fail "'$1' not printed within $2 s"
}
# The bounds of the white ink (all three channels above 200) over the middle of the window, as
# "left right top bottom", or nothing when there is hardly any. The rows end at y 360, above the
# snake's row, whose gloss is near-white too; a centred 72-pixel label begins at about y 330.
white_ink() {
  convert "$1" -crop 800x110+240+250 +repage -channel RGB -threshold 78.4% +channel -separate \
    -evaluate-sequence min -format '%[fx:int(mean*w*h+0.5)] %@\n' info: 2>/dev/null |
    awk -F '[ x+]' '$1 > 200 { print 240 + $4, 240 + $4 + $2 - 1, 250 + $5, 250 + $5 + $3 - 1 }'
}
count_lines() { grep -c -x -- "$1" "$game_out" || true; }
# Takes the keyboard focus away from every window, as switching to another program does.
drop_focus() {
  python3 - <<'PYTHON'
import ctypes
import sys

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
x11.XSetInputFocus(display, 0, 0, 0)  # None, RevertToNone, CurrentTime
x11.XFlush(display)
x11.XCloseDisplay(display)
PYTHON
}
same_picture() { cmp -s <(convert "$1" -depth 8 rgb:-) <(convert "$2" -depth 8 rgb:-); }

wait_line "FSM: I am now in Title Sequence START event" 60
sleep 0.5
xdotool key space
wait_line "FSM: Start Playing" 20
sleep 0.5
# The snake reaches the edge 6.4 s after the start of play: P goes first, the pictures are
# looked at afterwards.
screenshot "$wid" "$lib_work/playing.png"
xdotool key p
wait_line "Paused" 10
[ -z "$(white_ink "$lib_work/playing.png")" ] || fail "white text in the middle before the pause"
ink=""
for _ in $(seq 20); do
  screenshot "$wid" "$lib_work/paused.png"
  ink=$(white_ink "$lib_work/paused.png")
  [ -n "$ink" ] && break
  sleep 0.2
done
[ -n "$ink" ] || fail "no PAUSED on screen"
read -r left right top bottom <<<"$ink"
centre=$(((left + right) / 2))
echo "PAUSED ink: x $left..$right, from y $top"
[ $((centre - 640)) -le 6 ] && [ $((640 - centre)) -le 6 ] || fail "PAUSED centred at x $centre"
[ "$top" -ge 320 ] && [ "$top" -le 340 ] || fail "PAUSED's top at y $top"

sleep 2
screenshot "$wid" "$lib_work/paused2.png"
same_picture "$lib_work/paused.png" "$lib_work/paused2.png" || fail "the picture changed while paused"
! grep -q '^Detected ' "$game_out" || fail "the game ended while paused"
echo "paused: the picture stood still for 2 s"

xdotool key p
wait_line "Resumed" 10
moved=0
for _ in $(seq 20); do
  sleep 0.2
  screenshot "$wid" "$lib_work/resumed.png"
  if ! same_picture "$lib_work/paused2.png" "$lib_work/resumed.png" &&
    [ -z "$(white_ink "$lib_work/resumed.png")" ]; then
    moved=1
    break
  fi
done
[ "$moved" -eq 1 ] || fail "nothing moved after resuming, or PAUSED stayed"
echo "resumed: PAUSED gone and the snake moving"

drop_focus
for _ in $(seq 100); do
  [ "$(count_lines Paused)" -ge 2 ] && break
  sleep 0.05
done
[ "$(count_lines Paused)" -eq 2 ] || fail "losing the focus did not pause"
focus_window "$wid"
sleep 1
[ "$(count_lines Resumed)" -eq 1 ] || fail "regaining the focus resumed play"
! grep -q '^Detected ' "$game_out" || fail "the game ended while paused"
echo "focus lost: paused; focus back: still paused"

xdotool key Escape
limit=5
if is_sanitized "$game"; then limit=20; fi
wait_game_exit "$limit"
check_clean_exit "Escape was released"
echo "pause with a real key: shown, still for 2 s, resumed"
