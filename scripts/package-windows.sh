#!/usr/bin/env bash
# Cross-builds the game for 64-bit Windows with mingw-w64 and writes
# build/windows/coilrun-<version>-win64.zip: the program, OpenAL32.dll, the assets, FreeSans with
# its licence and source offer, the licence of every library inside, and a short README. Installs
# what is missing first; the libraries are built once into build/windows/deps/ and kept.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh --windows

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=${JOBS:-8}
[ "$jobs" -gt 8 ] && jobs=8
out=$root/build/windows
deps=$out/deps
JOBS=$jobs bash scripts/windows/deps.sh

# The game alone (its tests are built by scripts/test-windows.sh).
build=$out/game
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCOILRUN_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DCOILRUN_WERROR=$werror \
  -DCOILRUN_TESTS=OFF -DCOILRUN_BENCH=OFF -DCOILRUN_TOOLS=OFF >"$out/game-configure.log" 2>&1 ||
  { cat "$out/game-configure.log"; exit 1; }
if ! cmake --build "$build" -j"$jobs" --target coilrun >"$out/game-build.log" 2>&1; then
  cat "$out/game-build.log"
  exit 1
fi

version=$(sed -n 's/^project(Coilrun VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=coilrun-$version-win64
stage=$out/stage/$name
rm -rf "$out/stage"
mkdir -p "$stage/fonts" "$stage/licences"
x86_64-w64-mingw32-strip -o "$stage/coilrun.exe" "$build/coilrun.exe"
x86_64-w64-mingw32-strip -o "$stage/OpenAL32.dll" "$deps/bin/OpenAL32.dll"
cp -r assets "$stage/"

# FreeSans is GPL with the font exception: its licence, and where its source is, go with it.
font_version=$(dpkg-query -W -f='${Version}' fonts-freefont-ttf)
cp /usr/share/fonts/truetype/freefont/FreeSans.ttf "$stage/fonts/"
cp /usr/share/doc/fonts-freefont-ttf/copyright "$stage/fonts/FreeSans-licence.txt"
cp /usr/share/common-licenses/GPL-3 "$stage/fonts/GPL-3.txt"
cat > "$stage/fonts/FreeSans-source.txt" <<TEXT
FreeSans.ttf is the font of GNU FreeFont, as Debian's package fonts-freefont-ttf
$font_version ships it, unchanged. Its source is Debian's source package
fonts-freefont, version $font_version ("apt-get source fonts-freefont=$font_version"
on Debian).
TEXT

openal_version=$(sed -n 's/^Version: //p' "$out"/apt/source/openal-soft_*.dsc | head -n 1)
cp LICENSE "$stage/licences/Coilrun.txt"
cp "$deps"/licences/*.txt "$stage/licences/"
cat > "$stage/licences/OpenAL-Soft-source.txt" <<TEXT
OpenAL32.dll is OpenAL Soft (LGPL 2 or later, see OpenAL-Soft.txt), built unchanged from
Debian's source package openal-soft, version $openal_version, with mingw-w64. Its source is
that package ("apt-get source openal-soft=$openal_version" on Debian). Any other build of
OpenAL Soft (or another OpenAL32.dll) can take its place beside coilrun.exe.
TEXT
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/GCC-runtime.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licences/mingw-w64-runtime.txt"
cp /usr/share/common-licenses/GPL-3 "$stage/licences/GPL-3.txt"

heading="Coilrun $version for 64-bit Windows"
cat > "$stage/README.txt" <<TEXT
$heading
${heading//?/=}

A small 3D snake game. Unzip this folder anywhere and start coilrun.exe.

Keys: release Space to start, steer with W A S D or the arrow keys, P pauses,
M switches the sound, F11 switches fullscreen, release Escape to quit.
A gamepad steers with its d-pad or left stick; A or Start starts, Start pauses.

Options (from a console: coilrun.exe --help):
  --fullscreen   start fullscreen        --mute      start with the sounds off
  --max-fps=N    at most N frames a second (1 to 1000)
  --vsync        wait for the display before showing each frame

The best level is kept in %LOCALAPPDATA%\\coilrun\\best-level.

Inside: coilrun.exe, OpenAL32.dll (the sound library, replaceable), assets\\
(models and sounds), fonts\\ (FreeSans, with its licence and source), and
licences\\ (Coilrun's and every library's built into the program or beside it).
TEXT
# Windows' own tools read these notes: lines end in CR LF.
sed -i 's/$/\r/' "$stage/README.txt" "$stage"/fonts/*.txt "$stage"/licences/*.txt

zip_file=$out/$name.zip
rm -f "$zip_file"
(cd "$out/stage" && zip -q -9 -X -r "$zip_file" "$name")
echo "Built $zip_file ($(stat -c %s "$zip_file") bytes)"
