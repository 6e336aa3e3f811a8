#!/usr/bin/env bash
# The title screen's first second lasts a second: "Press SPACE to begin" first shows between 0.9
# and 1.2 s after the game reports that the title screen began, as read from the window's own
# pixels every few milliseconds. The game's countdowns count real frame time, and the first
# countdown also counts the frame before the title screen, so a slow first frame of the loop
# would show the subtitle early by as much as that frame took.
#
# The machine may be shared: a game or a watcher starved of the processor for a few hundred
# milliseconds shows or sees the subtitle late or early once, where a slow first frame does so
# every time. So a run outside the bounds is tried again, up to three runs in all.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1
readonly title_line="FSM: I am now in Title Sequence START event"
readonly runs=3

limit=5
if is_sanitized "$game"; then limit=20; fi
# The watcher runs above the machine's other work where that is allowed, so that it keeps its
# cadence on a busy machine.
watch=(python3 "$(dirname "$0")/ink_timeline.py")
if nice -n -10 true 2>/dev/null; then watch=(nice -n -10 "${watch[@]}"); fi

# one_run N: starts the game, times the subtitle, quits with Escape; true when it was in bounds.
one_run() {
  local timeline=$lib_work/timeline.$1.txt summary dark ink wid
  : >"$game_out"
  # The subtitle's rows, below the title's: white ink there is the subtitle's.
  "${watch[@]}" "$WINDOW_TITLE" "$game_out" "$title_line" \
    320 400 640 70 1.5 "$lib_work" >"$timeline" 2>&1 &
  local watcher=$!
  start_game "$game"
  local watched=true
  wait "$watcher" || watched=false
  cat "$timeline"
  wid=$(wait_window)
  focus_window "$wid"
  xdotool key Escape
  wait_game_exit "$limit"
  check_clean_exit "Escape was released"

  if [ "$watched" = false ]; then
    echo "run $1: the pixels could not be watched"
    return 1
  fi
  summary=$(tail -n 1 "$timeline")
  dark=$(sed -n 's/.*dark_until_ms=\([0-9.]*\).*/\1/p' <<<"$summary")
  ink=$(sed -n 's/.*first_ink_ms=\([0-9.]*\).*/\1/p' <<<"$summary")
  if [ -z "$ink" ]; then
    echo "run $1: no subtitle within 1.5 s of the title screen"
    return 1
  fi
  echo "run $1: the subtitle first showed between $dark and $ink ms after the title screen began"
  awk -v d="$dark" -v i="$ink" 'BEGIN { exit !(d >= 900 && i <= 1200) }'
}

start_xvfb
for run in $(seq "$runs"); do
  one_run "$run" && exit 0
done
fail "the subtitle's first appearance was outside 0.9 to 1.2 s in all $runs runs"
