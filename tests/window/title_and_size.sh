#!/usr/bin/env bash
# The game opens one 1280x720 window titled "Coilrun by Tamberlo".
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1

start_xvfb
start_game "$game"
wid=$(wait_window)

name=$(xdotool getwindowname "$wid")
[ "$name" = "$WINDOW_TITLE" ] || fail "window title is '$name'"
size=$(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$size" = "1280x720" ] || fail "window size is $size, not 1280x720"
echo "window '$name', $size"
