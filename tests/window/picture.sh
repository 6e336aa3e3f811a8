#!/usr/bin/env bash
# A screenshot of the title screen: the clear colour in the corners, the lit green field, brighter
# under the point light, and darker grid lines on the tile borders. The camera at (0, 8, 0) looks
# straight down with a 60 degree field of view, so at height h a world point (x, z) shows at
# pixel (640 + x * k, 360 + z * k) with k = 360 / ((8 - h) * tan 30deg).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1
limit=30
if is_sanitized "$game"; then limit=90; fi

# scale H: pixels per world unit at height H (the grid lies at 0, the field plane at -0.05).
scale() { awk -v h="$1" 'BEGIN { pi = atan2(0, -1); print 360 / ((8 - h) * sin(pi / 6) / cos(pi / 6)) }'; }
k_grid=$(scale 0)
k_field=$(scale -0.05)
# to_pixel K X Z: the pixel of world point (x, z) at the scale K, rounded down.
to_pixel() { awk -v k="$1" -v x="$2" -v z="$3" 'BEGIN { printf "%d %d", 640 + x * k, 360 + z * k }'; }

start_xvfb
start_game "$game"
wid=$(wait_window)
shot=$lib_work/shot.png

near() {  # near "r g b" R G B TOLERANCE
  local r g b
  read -r r g b <<<"$1"
  [ $((r > $2 ? r - $2 : $2 - r)) -le "$5" ] && [ $((g > $3 ? g - $3 : $3 - g)) -le "$5" ] &&
    [ $((b > $4 ? b - $4 : $4 - b)) -le "$5" ]
}
green_dominant() {  # green_dominant "r g b"
  local r g b
  read -r r g b <<<"$1"
  [ "$g" -gt $((r + 30)) ] && [ "$g" -gt $((b + 20)) ]
}

# The field away from the models and the labels of the title screen.
far_tile=$(to_pixel "$k_field" -5.5 -2.5)
lit_tile=$(to_pixel "$k_field" 0.5 2.5)
# Wait for the title screen: clear colour in a corner and the field drawn.
ready=0
for _ in $(seq $((limit * 2))); do
  kill -0 "$game_pid" 2>/dev/null || fail "the game ended"
  if screenshot "$wid" "$shot" && near "$(pixel "$shot" 2 2)" 26 24 31 2 &&
    green_dominant "$(pixel "$shot" $far_tile)"; then
    ready=1
    break
  fi
  sleep 0.5
done
[ "$ready" -eq 1 ] || fail "no title screen within $limit s: corner $(pixel "$shot" 2 2), field $(pixel "$shot" $far_tile)"
sleep 0.5
screenshot "$wid" "$shot" || fail "no screenshot"

for corner in "2 2" "1277 2" "2 717" "1277 717"; do
  c=$(pixel "$shot" $corner)
  near "$c" 26 24 31 2 || fail "corner ($corner) is ($c), not the clear colour (26 24 31)"
done

for tile in "-5.5 -2.5" "5.5 2.5" "-5.5 2.5" "0.5 -1.5" "0.5 2.5"; do
  p=$(to_pixel "$k_field" $tile)
  c=$(pixel "$shot" $p)
  green_dominant "$c" || fail "field at world ($tile), pixel ($p), is ($c), not green"
done
far_green=$(pixel "$shot" $far_tile | awk '{ print $2 }')
lit_green=$(pixel "$shot" $lit_tile | awk '{ print $2 }')
[ "$lit_green" -gt $((far_green + 30)) ] ||
  fail "field under the light (green $lit_green) is not brighter than far from it ($far_green)"

# A line one pixel wide may fall between two pixel rows or columns and, multisampled, darken
# both by half: so the test adds up how much darker than the field the pixels of a strip are.
check_line() {  # check_line WHAT X Y W H
  local darkest deficit r g b
  darkest=$(pixels "$shot" "$2" "$3" "$4" "$5" | sort -n -k4 | sed -n 1p)
  deficit=$(pixels "$shot" "$2" "$3" "$4" "$5" |
    awk -v f="$far_green" '{ if ($4 < f) d += f - $4 } END { print d + 0 }')
  read -r _ _ r g b <<<"$darkest"
  [ "$deficit" -ge 30 ] && [ "$g" -gt "$r" ] && [ "$g" -gt "$b" ] ||
    fail "no grid line at $1: darkest pixel ($darkest), field green $far_green, deficit $deficit"
  echo "grid line at $1: darkest pixel ($darkest), green deficit $deficit"
}
# The vertical line x = -5 crossing the row of z = -2.5, and the horizontal line z = 2 crossing
# the column of x = -5.5, each searched in a strip of 9 pixels around where it should be.
read -r lx ly <<<"$(to_pixel "$k_grid" -5 -2.5)"
check_line "x = -5" $((lx - 4)) "$ly" 9 1
read -r lx ly <<<"$(to_pixel "$k_grid" -5.5 2)"
check_line "z = 2" "$lx" $((ly - 4)) 1 9
# The middle of a tile has no line.
c=$(pixel "$shot" $(to_pixel "$k_field" -4.5 -2.5))
read -r _ g _ <<<"$c"
[ "$g" -gt $((far_green - 15)) ] || fail "tile middle at world (-4.5, -2.5) is dark: ($c)"
echo "picture: clear corners, lit green field ($far_green far, $lit_green under the light), grid lines"
