#!/usr/bin/env bash
# A working folder whose assets/ is a tree of symbolic links to the real files, absolute ones for
# the models and relative ones for their binary data and the sounds (a link farm, as GNU Stow or a
# packager makes): the game starts from it and plays a game to its end.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1
real=$PWD/assets

farm=$lib_work/farm
mkdir -p "$farm/assets/mesh/snake" "$farm/assets/sfx"
for f in "$real"/mesh/snake/*.gltf; do ln -s "$f" "$farm/assets/mesh/snake/"; done
for f in "$real"/mesh/snake/*.bin; do
  ln -s "$(realpath --relative-to="$farm/assets/mesh/snake" "$f")" "$farm/assets/mesh/snake/"
done
for f in "$real"/sfx/*.wav; do
  ln -s "$(realpath --relative-to="$farm/assets/sfx" "$f")" "$farm/assets/sfx/"
done
[ -n "$(find "$farm/assets" -type f)" ] && fail "the farm holds real files"

start_xvfb
(
  cd "$farm"
  sanitizer_env "$game"
  exec "$game" >"$game_out" 2>"$game_err"
) &
game_pid=$!
wid=$(wait_window)
wait_printed "FSM: I am now in Title Sequence START event" 30
[ "$(grep -c '^Loaded model: ' "$game_out")" -eq 3 ] || fail "not all three models loaded"
focus_window "$wid"
xdotool keydown space
sleep 0.5
xdotool keyup space
wait_printed "FSM: Start Playing" 20
# Unsteered, the snake runs into the field's edge.
wait_printed "Detected leaving playfield" 60
xdotool key Escape
limit=5
if is_sanitized "$game"; then limit=20; fi
wait_game_exit "$limit"
check_clean_exit "Escape was released"
echo "started from a tree of links and played a game to its end"
