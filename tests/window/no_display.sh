#!/usr/bin/env bash
# Without a display the game cannot open its window: it says why on standard error and ends with
# a failure status at once, without hanging.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1

status=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$game" >"$game_out" 2>"$game_err" || status=$?
[ "$status" -ne 124 ] || fail "still running after 30 s without a display"
[ "$status" -ne 0 ] || fail "exit status 0 without a display"
grep -q '^Error' "$game_err" || fail "no error message on standard error"
grep -qi 'display' "$game_err" || fail "the message does not say that the display is missing"
[ ! -s "$game_out" ] || fail "unexpected output on standard output"
check_sanitizer_report "$game_err"
echo "no display: status $status, '$(head -n 1 "$game_err")'"
