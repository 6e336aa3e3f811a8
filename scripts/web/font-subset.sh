#!/usr/bin/env bash
# font-subset.sh OUT: FreeSans cut down to the characters the game's labels can show (the titles,
# the prompts for a keyboard and for a finger, "Best" and the digits), outlines and hinting kept as they are, so that the glyphs
# rasterise to the same pixels as from the whole font (tests/font_subset_test.cpp checks that).
set -euo pipefail
out=$1
font=/usr/share/fonts/truetype/freefont/FreeSans.ttf
text='CoilrunPressSPACEtobeginTapSTARTGAMEOVERPAUSEDBest 0123456789'
mkdir -p "$(dirname "$out")"
pyftsubset "$font" --text="$text" --output-file="$out" --hinting --layout-features='*' \
  --name-IDs='*' --notdef-outline --no-ignore-missing-unicodes 2>/dev/null
