#!/usr/bin/env bash
# A game folder that lost a file its models need (the head's binary data): the game names that
# file in one line on standard error and ends at once with status 1, without hanging.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1

folder=$lib_work/game
mkdir -p "$folder"
cp -r assets "$folder/"
rm "$folder/assets/mesh/snake/head.bin"

start_xvfb
status=0
(
  cd "$folder"
  sanitizer_env "$game"
  exec timeout 60 "$game" >"$game_out" 2>"$game_err"
) || status=$?
[ "$status" -ne 124 ] || fail "still running after 60 s without head.bin"
[ "$status" -eq 1 ] || fail "exit status $status without head.bin, expected 1"
grep -q '^Error.*head\.bin' "$game_err" || fail "the message does not name head.bin"
check_sanitizer_report "$game_err"
echo "missing asset: status 1, '$(grep -m 1 '^Error' "$game_err")'"
