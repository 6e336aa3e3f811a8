#!/usr/bin/env bash
# The title screen as a player sees it: the snake's three models at their title places (head at
# (4, 0.5, -3), body (3, 0.8, -3), tail (2, 1, -3)), the body gold, the tail near-black, the food
# red at (-2, 0.5, 3), and the white "Coilrun" centred over the field.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1

start_xvfb
start_game "$game"
wid=$(wait_window)
sleep 1.5  # past the first frame, before anything moves

# World (x, y, z) to window pixels for the overhead camera at height 8 with a 60-degree vertical
# view over 720 rows: 360 / tan(30 degrees) = 623.54 pixels per unit at distance 1.
project() {
  awk -v x="$1" -v y="$2" -v z="$3" 'BEGIN {
    s = 623.538 / (8 - y); printf "%d %d\n", 640 + x * s + 0.5, 360 + z * s + 0.5 }'
}
# mean_colour FILE X Y: the mean colour of the 5 x 5 pixels around (X, Y), as "r g b".
mean_colour() {
  pixels "$1" $(($2 - 2)) $(($3 - 2)) 5 5 |
    awk '{ r += $3; g += $4; b += $5; n++ } END { printf "%d %d %d\n", r / n, g / n, b / n }'
}
expect_colour() {  # expect_colour NAME X Y Z AWK-CONDITION-ON-r,g,b
  local px py r g b
  read -r px py < <(project "$2" "$3" "$4")
  read -r r g b < <(mean_colour "$shot" "$px" "$py")
  awk -v r="$r" -v g="$g" -v b="$b" "BEGIN { exit !($5) }" ||
    fail "$1 at pixel ($px, $py) is rgb($r, $g, $b)"
  echo "$1 at ($px, $py): rgb($r, $g, $b)"
}

shot=$lib_work/title.png
screenshot "$wid" "$shot"
expect_colour "gold body" 3 0.8 -3 'r > 150 && g > 110 && b < 90 && r > b + 100'
expect_colour "near-black tail" 2 1 -3 'r < 60 && g < 60 && b < 60'
expect_colour "red food" -2 0.5 3 'r > 150 && g < 70 && b < 70'
expect_colour "head" 4 0.5 -3 'g > b + 40 && g > 90'

# "Coilrun": white ink balanced about the middle column, in the rows above the subtitle's.
read -r left right top bottom < <(pixels "$shot" 340 250 600 150 |
  awk '$3 > 200 && $4 > 200 && $5 > 200 {
         if (!n++ || $1 < l) l = $1; if ($1 > r) r = $1
         if (!t || $2 < t) t = $2; if ($2 > b) b = $2 }
       END { print l, r, t, b }')
[ -n "$left" ] || fail "no white title on screen"
centre=$(((left + right) / 2))
middle=$(((top + bottom) / 2))
echo "title ink: x $left..$right, y $top..$bottom"
[ $((centre - 640)) -le 6 ] && [ $((640 - centre)) -le 6 ] || fail "title centred at x $centre"
[ "$middle" -ge 330 ] && [ "$middle" -le 380 ] || fail "title's middle at y $middle"
echo "title screen: models, colours and centred title as expected"
