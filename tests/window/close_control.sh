#!/usr/bin/env bash
# Closing the window with its close control ends the game with status 0 and prints no "Exiting"
# (that line belongs to Escape alone), without sanitizer reports from the shutdown.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1
limit=3
if is_sanitized "$game"; then limit=20; fi

start_xvfb
start_game "$game"
wid=$(wait_window)
sleep 1
request_close "$wid"

wait_game_exit "$limit"
[ "$exit_status" != timeout ] || fail "still running $limit s after the window was asked to close"
[ "$exit_status" -eq 0 ] || fail "exit status $exit_status after closing the window"
if grep -qx 'Exiting' "$game_out"; then fail "'Exiting' printed on a close by the window"; fi
if grep -q 'Sanitizer' "$game_err"; then fail "sanitizer report at shutdown"; fi
echo "close control: status 0, no 'Exiting'"
