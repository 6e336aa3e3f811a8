#!/usr/bin/env bash
# Shared helpers of the real-window tests: a private Xvfb display, the game in the background
# with its output captured, bounded waits, screenshots and pixel reads. The tests source it; run
# directly with a command, it runs that command on a private display and returns its status.
set -euo pipefail

readonly WINDOW_TITLE="Coilrun by Tamberlo"
lib_work=$(mktemp -d)
xvfb_pid=""
game_pid=""
game_out=$lib_work/out.txt
game_err=$lib_work/err.txt
# The games under test keep their best level here, never in the user's own state folder.
export XDG_STATE_HOME=$lib_work/state

lib_cleanup() {
  if [ -n "$game_pid" ]; then kill "$game_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$lib_work"
}
trap lib_cleanup EXIT

show_game_output() {
  echo "--- game stdout:"
  cat "$game_out" 2>/dev/null || true
  echo "--- game stderr:"
  cat "$game_err" 2>/dev/null || true
}

fail() {
  {
    echo "FAIL: $*"
    show_game_output
  } >&2
  exit 1
}

# start_xvfb [WIDTHxHEIGHT]: starts Xvfb (a 1920x1080 screen unless told) on a display number it
# picks itself (no clash with other displays on the machine) and waits until it accepts
# connections.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1:-1920x1080}x24" -nolisten tcp -noreset 3>"$lib_work/display" \
    >"$lib_work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$lib_work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$lib_work/xvfb.log"; fail "Xvfb did not start"; }
    sleep 0.05
  done
  [ -s "$lib_work/display" ] || fail "Xvfb did not report its display"
  DISPLAY=:$(head -n 1 "$lib_work/display")
  # Software rendering, and OpenAL's silent output so that no sound device is needed.
  export DISPLAY LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null
}

# True when the game binary carries AddressSanitizer, which makes start-up and exit slower. The
# list is read whole before it is searched: "ldd | grep -q" under pipefail is false whenever grep
# stops reading before ldd has finished writing, and ldd dies of the broken pipe.
is_sanitized() { [[ $(ldd "$1" 2>/dev/null) == *libasan* ]]; }

# sanitizer_env BINARY: exports, in the calling subshell, what the binary needs under the
# sanitizers. A process with the OpenGL driver in it is checked for leaks by the shell itself,
# just before glfwTerminate unloads the driver, and not again at exit: by then the driver's own
# leaks have stacks in unmapped code that nothing can name or suppress, and the exit-time run
# depends on teardown order. The early check's report is judged by check_sanitizer_report; exit
# statuses stay the program's own. llvmpipe draws on the calling thread, so that the check runs
# with no driver threads about.
sanitizer_env() {
  if is_sanitized "$1"; then
    export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}leak_check_at_exit=0" LP_NUM_THREADS=0
  fi
}

# sanitizer_findings FILE: prints the headline of every sanitizer finding in a program's stderr:
# memory errors, leaks (all of them are ours: the driver's are not yet unreachable when the check
# runs), undefined behaviour, and a checker that broke down.
sanitizer_findings() {
  grep -E '^==[0-9]+==ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|Sanitizer has encountered a fatal error' \
    "$1" || true
}

# check_sanitizer_report FILE: fails on any finding, with the whole report.
check_sanitizer_report() {
  [ -z "$(sanitizer_findings "$1")" ] || fail "sanitizer report in $1"
}

# check_clean_exit WHAT: the game ended with status 0 and a clean sanitizer report.
check_clean_exit() {
  [ "$exit_status" != timeout ] || fail "still running after $1"
  check_sanitizer_report "$game_err"
  [ "$exit_status" -eq 0 ] || fail "exit status $exit_status after $1"
}

# start_game BINARY [ARG...]: runs the game from the working directory (the repository, for its
# assets). The subshell becomes the game, so that game_pid is the game's own process.
start_game() {
  (
    sanitizer_env "$1"
    exec "$@" >"$game_out" 2>"$game_err"
  ) &
  game_pid=$!
}

# Prints the id of the game's window once it is mapped; fails when the game ends first.
wait_window() {
  local wid=""
  for _ in $(seq 600); do
    wid=$(xdotool search --onlyvisible --name "^${WINDOW_TITLE}\$" 2>/dev/null | head -n 1 || true)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended before showing its window"
    sleep 0.1
  done
  fail "no window titled '$WINDOW_TITLE' within 60 s"
}

# wait_game_exit SECONDS: waits for the game to end and sets exit_status to its status, or to
# "timeout". (Not for $(...): only this shell can wait for the game.)
exit_status=""
wait_game_exit() {
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$game_pid" 2>/dev/null; then
    exit_status=timeout
    return 0
  fi
  exit_status=0
  wait "$game_pid" || exit_status=$?
  game_pid=""
}

# Keyboard input goes to the focused window; without a window manager nobody else gives it.
focus_window() {
  xdotool windowfocus "$1" 2>/dev/null || true
  sleep 0.2
}

# Asks the window to close the way its close control does: the ICCCM WM_DELETE_WINDOW message
# that a window manager sends (xdotool can only destroy windows, which is not the same).
request_close() {
  python3 - "$1" <<'EOF'
import ctypes
import sys

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.POINTER(Event)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
window = int(sys.argv[1])
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.xclient.data[1] = 0  # CurrentTime
if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
    sys.exit("XSendEvent failed")
x11.XFlush(display)
x11.XCloseDisplay(display)
EOF
}

# screenshot WINDOW FILE
screenshot() { import -window "$1" "$2" 2>/dev/null; }

# pixels FILE X Y W H: prints "x y r g b" for each pixel of the rectangle, in window pixels.
pixels() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): *( *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4 \5/p' |
    awk -v x0="$2" -v y0="$3" '{ print $1 + x0, $2 + y0, $3, $4, $5 }'
}

# pixel FILE X Y: prints "r g b".
pixel() { pixels "$1" "$2" "$3" 1 1 | awk '{ print $3, $4, $5 }'; }

# wait_printed TEXT SECONDS: waits until the game has printed the line TEXT.
wait_printed() {
  for _ in $(seq $(($2 * 20))); do
    grep -qx -- "$1" "$game_out" && return 0
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended while waiting for '$1'"
    sleep 0.05
  done
  fail "'$1' not printed within $2 s"
}

# title_ink FILE WIDTH HEIGHT: "left right top bottom" of the white ink about the middle of a
# WIDTH x HEIGHT window (the main title's rows, above the subtitle's), or nothing.
title_ink() {
  pixels "$1" $(($2 / 2 - 300)) $(($3 / 2 - 50)) 600 85 |
    awk '$3 > 200 && $4 > 200 && $5 > 200 {
           if (!n++ || $1 < l) l = $1; if ($1 > r) r = $1
           if (!t || $2 < t) t = $2; if ($2 > b) b = $2 }
         END { if (n) print l, r, t, b }'
}

# title_in_place FILE WIDTH HEIGHT: true when "Coilrun" is centred in a WIDTH x HEIGHT window at
# the font's height: its box, 80 units high with the 2-unit band above, has its top at
# round((HEIGHT - 80) / 2), which puts the ink's top 14 rows and its baseline 67 rows below.
# Prints what it found.
title_in_place() {
  local ink left right top bottom box_top
  ink=$(title_ink "$1" "$2" "$3")
  echo "title ink in $2x$3: ${ink:-none}"
  [ -n "$ink" ] || return 1
  read -r left right top bottom <<<"$ink"
  box_top=$((($3 - 80 + 1) / 2))
  [ $((left + right - $2)) -ge -3 ] && [ $((left + right - $2)) -le 3 ] &&
    [ $((top - box_top - 14)) -ge -1 ] && [ $((top - box_top - 14)) -le 1 ] &&
    [ $((bottom - box_top - 67)) -ge -1 ] && [ $((bottom - box_top - 67)) -le 1 ]
}

# wait_title_in_place WINDOW WIDTH HEIGHT: waits (up to 10 s) for the window to be WIDTH x HEIGHT
# with the title in place; a window resize reaches the picture a frame or two later.
wait_title_in_place() {
  local shot=$lib_work/title_check.png found=""
  for _ in $(seq 20); do
    screenshot "$1" "$shot"
    found=$(title_in_place "$shot" "$2" "$3") && { echo "$found"; return 0; }
    sleep 0.5
  done
  fail "title not centred at the font's height in $2x$3: $found"
}

# window_geometry WINDOW: "x y width height".
window_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
                           /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'
}

# title_screen_from BINARY FOLDER [ARG...]: starts the game in FOLDER, waits for the title screen
# (the state line and "Coilrun" centred in the 1280 x 720 window), then quits it with Escape.
title_screen_from() {
  local binary=$1 folder=$2 wid limit=5
  shift 2
  (
    cd "$folder"
    sanitizer_env "$binary"
    exec "$binary" "$@" >"$game_out" 2>"$game_err"
  ) &
  game_pid=$!
  wid=$(wait_window)
  wait_printed "FSM: I am now in Title Sequence START event" 30
  wait_title_in_place "$wid" 1280 720
  focus_window "$wid"
  xdotool key Escape
  if is_sanitized "$binary"; then limit=20; fi
  wait_game_exit "$limit"
  check_clean_exit "Escape was released"
}

# Run directly: the given command on a private display.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  [ $# -gt 0 ] || { echo "usage: lib.sh COMMAND [ARG...]"; exit 2; }
  start_xvfb
  status=0
  (
    sanitizer_env "$1"
    exec "$@" 2>"$game_err"
  ) || status=$?
  cat "$game_err" >&2
  check_sanitizer_report "$game_err"
  exit "$status"
fi
