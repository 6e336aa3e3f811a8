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
check_clean_exit "the window was asked to close"
if grep -qx 'Exiting' "$game_out"; then fail "'Exiting' printed on a close by the window"; fi
echo "close control: status 0, no 'Exiting'"
