#!/usr/bin/env bash
# The Windows build's tests, run here under wine: makes the zip (scripts/package-windows.sh),
# cross-builds the unit tests and runs them through wine as ctest's emulator, then unpacks the zip
# into a folder named in letters outside any code page and runs the window scripts that make sense
# on Windows against its program, under wine and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/package-windows.sh

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=${JOBS:-8}
[ "$jobs" -gt 8 ] && jobs=8
out=$root/build/windows
version=$(sed -n 's/^project(Coilrun VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# Wine's first start makes its prefix, which takes a while; it is kept for the next runs. No
# debugger is started for a program that crashes: one waiting on a crashed test would keep wine's
# session, and every later window test with it.
export WINEPREFIX=$out/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
prefix_setup=2  # raised when the setup below changes, so that a kept prefix is made again
if [ "$(cat "$WINEPREFIX/.coilrun-ready" 2>/dev/null)" != "$prefix_setup" ]; then
  rm -rf "$WINEPREFIX"
  env -u DISPLAY wineboot -i >/dev/null 2>&1
  env -u DISPLAY wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /f >/dev/null 2>&1
  wineserver -w
  echo "$prefix_setup" >"$WINEPREFIX/.coilrun-ready"
fi

# The unit tests, built as the program is, each run by wine (GoogleTest's discovery too).
build=$out/test
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCOILRUN_WINDOWS_DEPS="$out/deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g" \
  -DCOILRUN_WERROR=$werror -DCOILRUN_TESTS=ON -DCOILRUN_BENCH=OFF -DCOILRUN_TOOLS=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tests/windows/wine_run.sh" >"$out/test-configure.log" 2>&1 ||
  { cat "$out/test-configure.log"; exit 1; }
if ! cmake --build "$build" -j"$jobs" >"$out/test-build.log" 2>&1; then
  cat "$out/test-build.log"
  exit 1
fi

# The zip as a player unpacks it, in a folder whose name no single-byte code page can spell.
run=$out/run
rm -rf "$run"
mkdir -p "$run/Coilrun 蛇 コイル"
(cd "$run/Coilrun 蛇 コイル" && unzip -q "$out/coilrun-$version-win64.zip")
exe="$run/Coilrun 蛇 コイル/coilrun-$version-win64/coilrun.exe"
game=$run/coilrun
printf '#!/bin/sh\nexec bash "%s" "%s" "$@"\n' "$root/tests/windows/wine_game.sh" "$exe" >"$game"
chmod +x "$game"

status=0
echo "== windows: unit tests through wine"
ctest --test-dir "$build" --output-on-failure -j"$jobs" || status=1

# The window scripts that make sense on Windows, one after another like the Linux ones. Left to
# Linux: no_display (a Windows program always has a desktop), pause_key and still_screen (they
# take the keyboard focus away and need it back, which only a window manager gives, and wine runs
# without one here), installed_game and debian_package (Linux's installation).
echo "== windows: window tests under wine"
window_tests=(title_and_size title_screen picture first_second command_line escape_quits
              close_control field_in_view labels_follow_window symlinked_assets play_a_game
              missing_asset)
passed=0
failed=0
run_window_test() {  # run_window_test NAME SCRIPT ARG...
  local name=$1 started
  shift
  started=$(date +%s)
  if timeout 300 bash "$@" >"$out/window-$name.log" 2>&1; then
    passed=$((passed + 1))
    echo "windows.$name: passed in $(($(date +%s) - started)) s"
  else
    failed=$((failed + 1))
    status=1
    echo "windows.$name: FAILED in $(($(date +%s) - started)) s"
    cat "$out/window-$name.log"
  fi
}
for name in "${window_tests[@]}"; do
  run_window_test "$name" "tests/window/$name.sh" "$game"
done
run_window_test unpacked_zip tests/windows/unpacked_zip.sh "$game" "$version"
run_window_test zip_contents tests/windows/zip_contents.sh "$out/coilrun-$version-win64.zip"
x86_64-w64-mingw32-gcc-posix -municode -O2 -Wall -Wextra tests/windows/no_console_launch.c \
  -o "$out/no_console_launch.exe"
run_window_test no_console tests/windows/no_console.sh "$(dirname "$exe")" "$out/no_console_launch.exe"
echo "windows: $passed passed, $failed failed"
exit $status
