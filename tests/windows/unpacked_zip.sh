#!/usr/bin/env bash
# unpacked_zip.sh GAME VERSION: the program as a player runs it from the unpacked zip (GAME runs
# it), started from an empty folder: --version answers, and it finds its files and its font beside
# itself, reaches the title screen and quits with Escape.
set -euo pipefail
source "$(dirname "$0")/../window/lib.sh"
game=$1
version=$2

empty=$lib_work/empty
mkdir -p "$empty"
answer=$(cd "$empty" && "$game" --version)
[ "$answer" = "coilrun $version" ] || fail "--version answered '$answer'"
start_xvfb
title_screen_from "$game" "$empty"
echo "unpacked zip: '$answer', the title from an empty folder, status 0 on Escape"
