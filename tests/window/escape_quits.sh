#!/usr/bin/env bash
# Releasing Escape prints "Exiting" once and ends the game promptly with status 0, without
# sanitizer reports from the shutdown.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1
limit=3
if is_sanitized "$game"; then limit=20; fi

start_xvfb
start_game "$game"
wid=$(wait_window)
sleep 1  # let the title screen come up
focus_window "$wid"
xdotool key Escape

wait_game_exit "$limit"
check_clean_exit "Escape was released"
exiting=$(grep -cx 'Exiting' "$game_out" || true)
[ "$exiting" -eq 1 ] || fail "'Exiting' printed $exiting times, expected once"
echo "Escape: 'Exiting', status 0"
