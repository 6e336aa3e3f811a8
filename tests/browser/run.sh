#!/usr/bin/env bash
# run.sh DESKTOP-BINARY [SITE]: the browser tests. The desktop build's title screen and its lines
# up to the start of play are taken first, under Xvfb, for the page to be compared with; then
# run.mjs drives the built page (build/web/site by default) in Debian's chromium.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
desktop=$1
site=$(cd "${2:-$here/../../build/web/site}" && pwd)
source "$here/../window/lib.sh"

if [ ! -d "$here/node_modules/puppeteer-core" ]; then
  # Only the DevTools client: no browser is downloaded, Debian's chromium is driven.
  (cd "$here" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

start_xvfb
start_game "$desktop"
wid=$(wait_window)
wait_printed "FSM: I am now in Title Sequence START event" 30
wait_title_in_place "$wid" 1280 720 >/dev/null
screenshot "$wid" "$lib_work/title-desktop.png"
focus_window "$wid"
xdotool key space
wait_printed "FSM: Start Playing" 20
cp "$game_out" "$lib_work/lines-desktop.txt"
xdotool key Escape
wait_game_exit 20

# The desktop's message for a damaged model: head.gltf's bytes all replaced, the file's length kept.
damaged=$lib_work/damaged
mkdir -p "$damaged"
cp -r "$here/../../assets" "$damaged/"
head=$damaged/assets/mesh/snake/head.gltf
head -c "$(stat -c %s "$head")" /dev/zero | tr '\0' x >"$head.new" && mv "$head.new" "$head"
desktop_path=$(cd "$(dirname "$desktop")" && pwd)/$(basename "$desktop")
(cd "$damaged" && ! timeout 30 "$desktop_path" >/dev/null 2>"$lib_work/damaged-desktop.txt") ||
  { echo "the desktop build started with a damaged model"; exit 1; }

node "$here/run.mjs" "$site" "$lib_work/title-desktop.png" "$lib_work/lines-desktop.txt" "$lib_work" ||
  { kept=$(mktemp -d /tmp/coilrun-browser.XXXXXX); cp "$lib_work"/*.png "$kept"/ 2>/dev/null || true
    echo "pictures kept in $kept"; exit 1; }
