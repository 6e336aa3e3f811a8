#!/usr/bin/env bash
# With --max-fps 60 a frame whose picture is unchanged is neither copied into the window nor
# swapped, and the window still shows the right picture: on the title screen "Coilrun" stays in
# place while the subtitle blinks once a second, and hardly any frames are shown (the X server's
# damage reports count them); in play every frame that moves is shown; on the pause screen, where
# nothing changes, a window that is unmapped and mapped again (its pixels gone, as when uncovered
# or restored) shows the paused picture again at once, and a resized window shows it drawn for
# the new size. On the title and pause screens the loop sleeps until the next change is due (the
# subtitle's blink) or a key comes, instead of waking for every frame.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1

# count_shown WINDOW SECONDS: the frames a second shown in the 1280 x 720 window over the next
# SECONDS, counted by the X server's damage reports: each frame shown puts the whole window's
# pixels anew. (Mesa's own frame counter would do, but it leaks in the driver, which the
# sanitizer build reports.)
count_shown() {
  python3 - "$@" <<'PYTHON'
import ctypes
import sys
import time

class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]

class DamageNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong),
                ("damage", ctypes.c_ulong), ("level", ctypes.c_int), ("more", ctypes.c_int),
                ("timestamp", ctypes.c_ulong), ("area", XRectangle), ("geometry", XRectangle)]

class Event(ctypes.Union):
    _fields_ = [("damage", DamageNotify), ("pad", ctypes.c_long * 24)]

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xdamage = ctypes.cdll.LoadLibrary("libXdamage.so.1")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
x11.XFlush.argtypes = [ctypes.c_void_p]
xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int)]
xdamage.XDamageCreate.restype = ctypes.c_ulong
xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
window, seconds = int(sys.argv[1]), float(sys.argv[2])
base, error = ctypes.c_int(), ctypes.c_int()
if not xdamage.XDamageQueryExtension(display, ctypes.byref(base), ctypes.byref(error)):
    sys.exit("the X server has no DAMAGE extension")
xdamage.XDamageCreate(display, window, 0)  # a report for every rectangle drawn
x11.XFlush(display)
event = Event()
shown = 0
start = time.time()
while time.time() - start < seconds:
    while x11.XPending(display):
        x11.XNextEvent(display, ctypes.byref(event))
        area = event.damage.area
        shown += event.damage.type == base.value and area.width == 1280 and area.height == 720
    time.sleep(0.005)
print(f"{shown / seconds:.1f}")
PYTHON
}
now() { date +%s.%N; }
# wakes SECONDS: how often a second the game's main thread went to sleep over the next SECONDS
# (its voluntary context switches); at 60 frames a second a loop that slept once a frame would
# show 60 or more.
wakes() {
  local status=/proc/$game_pid/task/$game_pid/status before after
  before=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$status")
  sleep "$1"
  after=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$status")
  echo $(((after - before) / $1))
}
# sleeps_on SCREEN: the main thread sleeps at most 30 times a second over 3 s.
sleeps_on() {
  local rate
  rate=$(wakes 3)
  echo "$1: the loop slept $rate times a second"
  [ "$rate" -le 30 ] || fail "on the $1 the loop slept $rate times a second, not only until changes"
}
same_picture() { cmp -s <(convert "$1" -depth 8 rgb:-) <(convert "$2" -depth 8 rgb:-); }
# paused_ink FILE WIDTH HEIGHT: "left right" of the white ink in the rows above the middle of the
# window, where "PAUSED" shows (the snake's near-white gloss lies lower), or nothing.
paused_ink() {
  pixels "$1" $(($2 / 2 - 300)) $(($3 / 2 - 110)) 600 110 |
    awk '$3 > 200 && $4 > 200 && $5 > 200 { if (!n++ || $1 < l) l = $1; if ($1 > r) r = $1 }
         END { if (n > 200) print l, r }'
}
ink_centred() {  # ink_centred "LEFT RIGHT" WIDTH
  local left right
  read -r left right <<<"$1"
  [ -n "$left" ] && [ $((left + right - $2)) -ge -12 ] && [ $((left + right - $2)) -le 12 ]
}

start_xvfb
start_game "$game" --max-fps 60
wid=$(wait_window)
focus_window "$wid"
wait_printed "FSM: I am now in Title Sequence START event" 60
sleep 1

# sample_window WINDOW SECONDS Y0 Y1: reads the 1280 x 720 window's pixels straight from the X
# server as fast as it can for SECONDS (a screenshot program takes most of a second on a busy
# machine) and prints a line per reading: the time, the white pixels in rows Y0 to Y1 between
# columns 340 and 940, a digest of every other row and one of rows Y0 to Y1.
sample_window() {
  python3 - "$@" <<'PYTHON'
import ctypes
import hashlib
import sys
import time

class XImage(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in ("width", "height", "xoffset", "format")] + \
        [("data", ctypes.c_void_p)] + \
        [(name, ctypes.c_int) for name in ("byte_order", "bitmap_unit", "bitmap_bit_order",
                                           "bitmap_pad", "depth", "bytes_per_line",
                                           "bits_per_pixel")]

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
window, seconds, y0, y1 = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
start = time.time()
while time.time() - start < seconds:
    at = time.time()
    image = x11.XGetImage(display, window, 0, 0, 1280, 720, 0xFFFFFFFF, 2)  # ZPixmap
    if not image or image.contents.bits_per_pixel != 32:
        sys.exit("cannot read the window's pixels")
    line = image.contents.bytes_per_line
    pixels = ctypes.string_at(image.contents.data, line * 720)
    x11.XDestroyImage(image)
    band = pixels[y0 * line:y1 * line]
    white = sum(1 for row in range(y1 - y0)
                for i in range(row * line + 340 * 4, row * line + 940 * 4, 4)
                if band[i] > 200 and band[i + 1] > 200 and band[i + 2] > 200)
    rest = hashlib.md5(pixels[:y0 * line] + pixels[y1 * line:]).hexdigest()
    print(f"{at:.3f} {white} {rest} {hashlib.md5(band).hexdigest()}", flush=True)
    time.sleep(0.02)
PYTHON
}

# The title screen for five seconds: "Coilrun" in place, everything but the subtitle's rows (400
# to 460) the same in every reading, and the subtitle shown and hidden in turn, once a second.
screenshot "$wid" "$lib_work/title.png" || fail "no screenshot"
title_in_place "$lib_work/title.png" 1280 720 || fail "the title is not in place"
count_shown "$wid" 5 >"$lib_work/title_shown.txt" &
counter=$!
sample_window "$wid" 5 400 460 >"$lib_work/title.txt" || fail "the window could not be read"
wait "$counter" || fail "the frames shown could not be counted"
readings=$(wc -l <"$lib_work/title.txt")
[ "$(awk '{ print $3 }' "$lib_work/title.txt" | sort -u | wc -l)" -eq 1 ] ||
  fail "outside the subtitle's rows, the title screen changed between readings"
mapfile -t changes < <(awk '{ shown = $2 > 100 } NR > 1 && shown != was { print $1 }
                             { was = shown }' "$lib_work/title.txt")
echo "$readings readings; the subtitle changed at ${changes[*]:-no time}"
[ ${#changes[@]} -ge 3 ] ||
  fail "the subtitle changed ${#changes[@]} times in 5 s, not once a second"
for ((i = 1; i < ${#changes[@]}; i++)); do
  awk -v a="${changes[i - 1]}" -v b="${changes[i]}" \
    'BEGIN { exit !(b - a > 0.7 && b - a < 1.3) }' ||
    fail "the subtitle changed at ${changes[i - 1]} and again at ${changes[i]}, not a second apart"
done
title_rate=$(cat "$lib_work/title_shown.txt")
echo "title screen: $title_rate frames shown a second"
awk -v r="$title_rate" 'BEGIN { exit !(r < 5) }' ||
  fail "the title screen showed $title_rate frames a second: unchanged frames are still shown"
sleeps_on "title screen"

# The blinks are shown by copying the subtitle's rectangle into the window where the window
# system can, over the frame the window's back buffer still holds; a window mapped again is sent
# its whole frame. Either way each phase of the blink is one picture, pixel for pixel.
xdotool windowunmap --sync "$wid"
xdotool windowmap --sync "$wid"
sleep 0.3
sample_window "$wid" 2.5 400 460 >>"$lib_work/title.txt" || fail "the window could not be read"
for phase in shown hidden; do
  pictures=$(awk -v p=$phase '($2 > 100) == (p == "shown") { print $3, $4 }' "$lib_work/title.txt" |
    sort -u | wc -l)
  [ "$pictures" -eq 1 ] ||
    fail "with the subtitle $phase the title screen showed $pictures different pictures"
done
echo "title screen: one picture in each phase of the blink, mapped again or not"
focus_window "$wid"

# Play: the glides move through four fifths of each step, and each of those frames is shown (at
# 60 frames a second about 49 are, fewer on a busy machine; a loop that wrongly kept them back
# would show one or two).
xdotool key space
wait_printed "FSM: Start Playing" 20
play_rate=$(count_shown "$wid" 2) || fail "the frames shown could not be counted"
echo "play: $play_rate frames shown a second"
awk -v r="$play_rate" 'BEGIN { exit !(r >= 10) }' || fail "play showed $play_rate frames a second"

# The pause screen: nothing changes, so nothing is shown until the window needs it.
xdotool key p
wait_printed "Paused" 10
sleep 1
sleeps_on "pause screen"
screenshot "$wid" "$lib_work/paused.png" || fail "no screenshot"
ink_centred "$(paused_ink "$lib_work/paused.png" 1280 720)" 1280 || fail "no PAUSED on screen"
xdotool windowunmap --sync "$wid"
xdotool windowmap --sync "$wid"
sleep 0.5
screenshot "$wid" "$lib_work/mapped.png" || fail "no screenshot"
same_picture "$lib_work/paused.png" "$lib_work/mapped.png" ||
  fail "mapped again, the window does not show the paused picture: corner" \
    "$(pixel "$lib_work/mapped.png" 2 2), middle $(pixel "$lib_work/mapped.png" 640 340)"
echo "mapped again: the paused picture, pixel for pixel"

xdotool windowsize --sync "$wid" 1000 600
ink=""
for _ in $(seq 20); do
  screenshot "$wid" "$lib_work/resized.png" || fail "no screenshot"
  ink=$(paused_ink "$lib_work/resized.png" 1000 600)
  ink_centred "$ink" 1000 && break
  sleep 0.25
done
ink_centred "$ink" 1000 || fail "resized to 1000 x 600, PAUSED is not centred: ink ${ink:-none}"
corner=$(pixel "$lib_work/resized.png" 997 597)
[ "$corner" = "26 24 31" ] ||
  fail "resized to 1000 x 600, the corner is ($corner), not the clear colour"
echo "resized: PAUSED centred in 1000 x 600 (ink x $ink), clear colour in the corner"

xdotool key Escape
limit=10
if is_sanitized "$game"; then limit=30; fi
wait_game_exit "$limit"
check_clean_exit "Escape was pressed"
echo "still screens: right pictures, unchanged frames not shown"
