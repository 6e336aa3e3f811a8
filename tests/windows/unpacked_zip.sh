#!/usr/bin/env bash
# unpacked_zip.sh GAME VERSION: the program as a player runs it from the unpacked zip (GAME runs
# it), started from an empty folder: --version answers, an argument in other letters comes back
# whole in the usage error, and it finds its files and its font beside itself, reaches the title
# screen and quits with Escape.
set -euo pipefail
source "$(dirname "$0")/../window/lib.sh"
game=$1
version=$2

empty=$lib_work/empty
mkdir -p "$empty"
answer=$(cd "$empty" && "$game" --version)
[ "$answer" = "coilrun $version" ] || fail "--version answered '$answer'"
status=0
(cd "$empty" && "$game" 蛇 >"$game_out" 2>"$game_err") || status=$?
[ "$status" -eq 2 ] || fail "exit status $status for an unexpected argument, expected 2"
[ "$(head -n 1 "$game_err")" = "coilrun: unexpected argument '蛇'" ] ||
  fail "the usage error does not quote the argument as given"
start_xvfb
title_screen_from "$game" "$empty"
echo "unpacked zip: '$answer', the title from an empty folder, status 0 on Escape"
