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
[ "$exit_status" != timeout ] || fail "still running $limit s after Escape was released"
[ "$exit_status" -eq 0 ] || fail "exit status $exit_status after Escape"
exiting=$(grep -cx 'Exiting' "$game_out" || true)
[ "$exiting" -eq 1 ] || fail "'Exiting' printed $exiting times, expected once"
if grep -q 'Sanitizer' "$game_err"; then fail "sanitizer report at shutdown"; fi
echo "Escape: 'Exiting', status 0"
