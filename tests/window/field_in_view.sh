#!/usr/bin/env bash
# The whole field stays in the picture at any window shape: at 1280 x 720 where it always was
# (its green box from (20, 50) to (1259, 669)), and in an upright 720 x 1280 window and a square
# 600 x 600 one with all four of its edges inside the window, the clear colour beyond them.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1

# field_box FILE: "left right top bottom" of the field's green (the plane, its grid lines and
# its lit middle; not the grey grid lines beyond it nor the dark clear colour).
field_box() {
  convert "$1" -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): *( *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4 \5/p' |
    awk '$4 > $3 + 40 && $4 > $5 + 15 {
           if (!n++) { l = r = $1; t = b = $2 }
           if ($1 < l) l = $1; if ($1 > r) r = $1; if ($2 < t) t = $2; if ($2 > b) b = $2 }
         END { if (n) print l, r, t, b }'
}

start_xvfb 1920x1440
start_game "$game"
wid=$(wait_window)
wait_printed "FSM: I am now in Title Sequence START event" 30

for size in "1280 720" "720 1280" "600 600"; do
  read -r width height <<<"$size"
  xdotool windowsize "$wid" "$width" "$height"
  # The title's place shows that the picture has followed the new size.
  wait_title_in_place "$wid" "$width" "$height" >/dev/null
  [ "$(window_geometry "$wid" | cut -d' ' -f3-)" = "$width $height" ] ||
    fail "window is $(window_geometry "$wid"), not $width x $height"
  shot=$lib_work/field-${width}x${height}.png
  screenshot "$wid" "$shot"
  box=$(field_box "$shot")
  echo "field in ${width}x${height}: ${box:-none}"
  [ -n "$box" ] || fail "no field in $width x $height"
  read -r left right top bottom <<<"$box"
  if [ "$width" = 1280 ]; then
    [ "$box" = "20 1259 50 669" ] || fail "the field moved at 16:9: $box"
  fi
  # Every edge inside the window, and the box the field's 2:1 shape (seen from straight above).
  [ "$left" -ge 2 ] && [ "$top" -ge 2 ] && [ "$right" -le $((width - 3)) ] &&
    [ "$bottom" -le $((height - 3)) ] || fail "an edge of the field is cut off in ${width}x${height}: $box"
  shape=$(awk -v w=$((right - left + 1)) -v h=$((bottom - top + 1)) 'BEGIN { printf "%.3f", w / h }')
  awk -v s="$shape" 'BEGIN { exit !(s > 1.9 && s < 2.1) }' ||
    fail "the field's box is $shape wide to high in ${width}x${height}"
done

focus_window "$wid"
xdotool key Escape
limit=5
if is_sanitized "$game"; then limit=20; fi
wait_game_exit "$limit"
check_clean_exit "Escape was released"
echo "the whole field in view at 1280x720 (where it always was), 720x1280 and 600x600"
