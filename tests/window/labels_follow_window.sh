#!/usr/bin/env bash
# "Coilrun" stays centred, at the height its font gives, as the window changes: at 1280 x 720
# (box 223 x 80 at (529, 320)), resized and moved, fullscreen with F11 on the 1920 x 1080 screen,
# and back with F11 to the window's size and place.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1

start_xvfb
start_game "$game"
wid=$(wait_window)
wait_printed "FSM: I am now in Title Sequence START event" 30
wait_title_in_place "$wid" 1280 720

xdotool windowsize "$wid" 1600 900
xdotool windowmove "$wid" 100 50
wait_title_in_place "$wid" 1600 900
place=$(window_geometry "$wid")
[ "$place" = "100 50 1600 900" ] || fail "window at $place after resizing and moving"

focus_window "$wid"
xdotool key F11
wait_title_in_place "$wid" 1920 1080
[ "$(window_geometry "$wid")" = "0 0 1920 1080" ] || fail "fullscreen is $(window_geometry "$wid")"

xdotool key F11
wait_title_in_place "$wid" 1600 900
[ "$(window_geometry "$wid")" = "$place" ] || fail "back from fullscreen at $(window_geometry "$wid")"

xdotool key Escape
limit=5
if is_sanitized "$game"; then limit=20; fi
wait_game_exit "$limit"
check_clean_exit "Escape was released"
echo "title centred at the font's height through resize, fullscreen and back"
