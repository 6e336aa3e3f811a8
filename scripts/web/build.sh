#!/usr/bin/env bash
# Builds the page into build/web/site/ (index.html, coilrun.js, coilrun.wasm, coilrun.data, the
# service worker sw.js, the web app manifest and its icons, and a brotli and a gzip copy beside each
# file that they make smaller) and the same files without the copies zipped into
# build/web/coilrun-web.zip. Expects the packages of install-deps.sh --web.
#
# --measure builds the measurement page instead, into build/web-measure/site/: the same files with
# the start-up marks and the "?draw=plain" switch the page's figures need (cmake/web.cmake), and
# the empty yardstick page into build/web-measure/empty/; no zip. The page players get has none of
# that.
set -euo pipefail
cd "$(dirname "$0")/../.."
measure=OFF
case ${1:-} in
  --measure) measure=ON ;;
  "") ;;
  *) echo "Usage: $0 [--measure]" >&2; exit 2 ;;
esac
# FreeType and the font are the same for both builds, kept under build/web/.
shared=$PWD/build/web
web=$shared
[ $measure = ON ] && web=$PWD/build/web-measure
# Debian's emscripten runs its JavaScript tools with Debian's node modules, and ships its system
# libraries prebuilt in a read-only cache, which it uses as it is.
export NODE_PATH=/usr/share/nodejs
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 2 ] && jobs=2

bash scripts/web/freetype.sh
bash scripts/web/font-subset.sh "$shared/font/FreeSans.ttf"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
emcmake cmake -S . -B "$web/cmake" -DCMAKE_BUILD_TYPE=${WEB_BUILD_TYPE:-MinSizeRel} -DCOILRUN_WERROR=$werror \
  -DCOILRUN_MEASURE=$measure \
  -DCOILRUN_WEB_FREETYPE="$shared/freetype" -DCOILRUN_WEB_FONT="$shared/font/FreeSans.ttf" >/dev/null
if ! cmake --build "$web/cmake" -j"$jobs" >"$web/build.log" 2>&1; then
  cat "$web/build.log"
  exit 1
fi

rm -rf "$web/site" "$web/empty"
mkdir -p "$web/site"
cp web/index.html web/sw.js web/manifest.webmanifest "$web/cmake/coilrun.js" \
  "$web/cmake/coilrun.wasm" "$web/cmake/coilrun.data" "$web/site/"
if [ $measure = ON ]; then
  mkdir -p "$web/empty"
  cp web/empty.html "$web/cmake/empty.js" "$web/cmake/empty.wasm" "$web/empty/"
fi
# The game's own icon; the maskable one keeps it inside the circle a launcher may cut it to, on
# the game's clear colour.
rsvg-convert -w 192 -h 192 data/coilrun.svg -o "$web/site/icon-192.png"
rsvg-convert -w 410 -h 410 data/coilrun.svg |
  convert -size 512x512 'xc:#1a181f' - -gravity center -composite -strip "$web/site/icon-maskable-512.png"
python3 scripts/web/stamp.py "$web/site" >/dev/null
if [ $measure = OFF ]; then
  files=(index.html sw.js manifest.webmanifest coilrun.js coilrun.wasm coilrun.data icon-192.png
         icon-maskable-512.png)
  rm -f "$web/coilrun-web.zip"
  (cd "$web/site" && zip -q -9 -X "$web/coilrun-web.zip" "${files[@]}")
fi
bash scripts/web/compress.sh "$web/site"
if [ $measure = ON ]; then
  echo "Built $web/site/ and $web/empty/"
else
  echo "Built $web/site/ and $web/coilrun-web.zip"
fi
