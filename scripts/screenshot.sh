#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the game in progress, shot under Xvfb with Mesa's software
# OpenGL, started and steered with real key presses. Usage: scripts/screenshot.sh [game-binary]
set -euo pipefail
cd "$(dirname "$0")/.."
game=${1:-build/release/coilrun}
if [ ! -x "$game" ]; then
  bash scripts/install-deps.sh --tests
  cmake --preset release >/dev/null
  cmake --build --preset release --target coilrun -j"$(nproc)" >/dev/null
  game=build/release/coilrun
fi
source tests/window/lib.sh

start_xvfb
start_game "$game"
wid=$(wait_window)
focus_window "$wid"
sleep 1
xdotool key space
for _ in $(seq 200); do grep -q '^FSM: Start Playing$' "$game_out" && break; sleep 0.05; done
sleep 1.3
xdotool keydown Down; sleep 0.4; xdotool keyup Down
sleep 1.4
screenshot "$wid" docs/screenshot.png
xdotool key Escape
wait_game_exit 10
echo "wrote docs/screenshot.png"
