#!/usr/bin/env bash
# A whole game with real key presses: Space starts it, the tile printout tells where the food
# lies, the arrow keys steer the snake onto it (the snake grows and the level counter changes on
# screen), then the snake runs into the edge, "GAME OVER" shows, the title returns, and releasing
# Escape quits with status 0; a second run shows the best level kept. Turns are timed from the
# start of play, so a missed one (a slow frame) just costs a game: the script tries again, a few
# times at most.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1
step=0.8  # seconds between steps at level 0

start_xvfb
start_game "$game"
wid=$(wait_window)
focus_window "$wid"

count_lines() { grep -c -x -- "$1" "$game_out" || true; }
# Deaths so far: each game that ends prints a line that begins "Detected ".
count_deaths() { grep -c '^Detected ' "$game_out" || true; }
now() { date +%s.%N; }
# wait_line TEXT COUNT SECONDS: waits until TEXT has been printed COUNT times.
wait_line() {
  for _ in $(seq $(($3 * 20))); do
    [ "$(count_lines "$1")" -ge "$2" ] && return 0
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended while waiting for '$1'"
    sleep 0.05
  done
  fail "'$1' not printed $2 times within $3 s"
}
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
sleep_until() {  # sleep_until EPOCH-SECONDS
  local wait
  wait=$(calc "$1 - $(now)")
  case $wait in -*) ;; *) sleep "$wait" ;; esac
}
tap() {  # tap KEY: held across several frames, even slow ones, so that the game sees it held
  xdotool keydown "$1"
  sleep 0.5
  xdotool keyup "$1"
}
# The food's tile from the latest printout: "column row".
food_tile() {
  awk '/^FSM: Placement$/ { row = -1; col = ""; fr = ""; next }
       row < 7 && /^[012]+$/ && length($0) == 16 {
         row++; c = index($0, "2"); if (c) { col = c - 1; fr = row }
       }
       END { print col, fr }' "$game_out"
}
white_pixels() {  # white_pixels FILE X Y W H
  pixels "$@" | awk '$3 > 200 && $4 > 200 && $5 > 200' | wc -l
}

titles=1
wait_line "FSM: I am now in Title Sequence START event" 1 60
sleep 0.5

# A first game, left alone, shows the level counter at "0" (a screenshot is too slow to take
# while steering); the snake runs into the right edge and the title comes back.
xdotool key space
wait_line "FSM: Start Playing" 1 20
screenshot "$wid" "$lib_work/level0.png"
titles=$((titles + 1))
wait_line "FSM: I am now in Title Sequence START event" "$titles" 60
sleep 0.5

ate=0
for attempt in 1 2 3 4 5 6 7 8; do
  games=$(count_lines "FSM: Start Playing")
  deaths=$(count_deaths)
  xdotool key space
  wait_line "FSM: Start Playing" $((games + 1)) 20
  t0=$(now)
  read -r fx fy < <(food_tile)
  # The head starts on tile (8, 4) heading right, and its first step comes at once.
  if [ "$fy" -eq 4 ] && [ "$fx" -lt 8 ]; then
    echo "attempt $attempt: food at ($fx, $fy) behind the head; next game"
  else
    if [ "$fy" -ne 4 ]; then
      dy=$((fy > 4 ? fy - 4 : 4 - fy))
      vertical=$([ "$fy" -gt 4 ] && echo Down || echo Up)
      sleep_until "$(calc "$t0 + 0.25 * $step")"
      tap "$vertical"  # turns at the second step, in column 9
      if [ "$fx" -ne 9 ]; then
        horizontal=$([ "$fx" -gt 9 ] && echo Right || echo Left)
        sleep_until "$(calc "$t0 + ($dy + 0.25) * $step")"
        tap "$horizontal"  # turns once the head has reached the food's row
      fi
    fi
    for _ in $(seq 300); do
      grep -q -x 'Inserted new body segment before tail' "$game_out" && { ate=1; break; }
      [ "$(count_deaths)" -gt "$deaths" ] && break
      sleep 0.05
    done
  fi
  if [ "$ate" -eq 1 ]; then break; fi
  echo "attempt $attempt: the snake missed the food at ($fx, $fy)"
  titles=$((titles + 1))
  wait_line "FSM: I am now in Title Sequence START event" "$titles" 60
  sleep 0.5
done
[ "$ate" -eq 1 ] || fail "the snake never reached the food"
echo "the snake ate the food at ($fx, $fy)"

# The level counter at the top-left corner now shows 1 instead of 0. The X server may show the
# game's frames with some delay, so the screen is looked at until it does or time runs out.
level0=$(pixels "$lib_work/level0.png" 10 8 40 44 | md5sum)
counter_changed() {
  screenshot "$wid" "$lib_work/level1.png"
  [ "$(pixels "$lib_work/level1.png" 10 8 40 44 | md5sum)" != "$level0" ] &&
    [ "$(white_pixels "$lib_work/level1.png" 10 8 40 44)" -gt 20 ]
}
changed=0
for _ in $(seq 20); do
  if counter_changed; then changed=1; break; fi
  sleep 0.3
done
if [ "$changed" -ne 1 ]; then
  # Kept for a look: the two pictures and what the check saw in the counter's corner.
  kept=$(mktemp -d /tmp/coilrun-play-a-game.XXXXXX)
  cp "$lib_work"/level*.png "$kept"/ 2>/dev/null || true
  same=$([ "$(pixels "$lib_work/level1.png" 10 8 40 44 | md5sum)" = "$level0" ] && echo yes || echo no)
  fail "the level counter did not change on screen (unchanged: $same, white pixels:" \
    "$(white_pixels "$lib_work/level1.png" 10 8 40 44); pictures kept in $kept)"
fi

# Left alone, the snake dies at the edge of the field; "GAME OVER" is wider than the title, so
# white pixels left of where "Coilrun" begins show it.
for _ in $(seq 600); do
  [ "$(count_deaths)" -gt "$deaths" ] && break
  sleep 0.05
done
[ "$(count_deaths)" -gt "$deaths" ] || fail "the snake did not die"
shown=0
for _ in $(seq 20); do
  screenshot "$wid" "$lib_work/gameover.png"
  if [ "$(white_pixels "$lib_work/gameover.png" 440 320 80 70)" -gt 50 ]; then shown=1; break; fi
  sleep 0.2
done
[ "$shown" -eq 1 ] || fail "no GAME OVER on screen"
titles=$((titles + 1))
wait_line "FSM: I am now in Title Sequence START event" "$titles" 20
echo "game over shown, title back"

xdotool key Escape
limit=5
if is_sanitized "$game"; then limit=20; fi
wait_game_exit "$limit"
check_clean_exit "Escape was released"
echo "a whole game played with real keys"

# The best level outlives the run: its file holds the foods eaten, and a second run shows "Best N"
# at the top right during play, where the first game, with no best yet, showed nothing.
best_file=$XDG_STATE_HOME/coilrun/best-level
best=$(cat "$best_file" 2>/dev/null || true)
[[ $best =~ ^[1-9][0-9]*$ ]] || fail "the best level's file holds '$best' after a game that ate"
[ "$(white_pixels "$lib_work/level0.png" 1080 0 200 50)" -eq 0 ] ||
  fail "a best level on screen before any was kept"
start_game "$game"
wid=$(wait_window)
focus_window "$wid"
wait_line "FSM: I am now in Title Sequence START event" 1 60
sleep 0.5
xdotool key space
wait_line "FSM: Start Playing" 1 20
shown=0
for _ in $(seq 20); do
  screenshot "$wid" "$lib_work/best.png"
  if [ "$(white_pixels "$lib_work/best.png" 1080 0 200 50)" -gt 20 ]; then shown=1; break; fi
  sleep 0.2
done
[ "$shown" -eq 1 ] || fail "no best level at the top right in the second run"
xdotool key Escape
wait_game_exit "$limit"
check_clean_exit "Escape was released in the second run"
echo "best level $best kept and shown in a second run"
