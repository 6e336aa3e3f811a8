#!/usr/bin/env bash
# Installs into a scratch prefix, validates the desktop entry and the AppStream metainfo, then
# starts the installed game the way a desktop does (the entry's Exec, in the entry's Path) under
# Xvfb and quits it by releasing Escape.
set -euo pipefail
game=$1
build=$(dirname "$game")
work=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/io.github.coilrun.Coilrun.desktop
desktop-file-validate "$entry"
appstreamcli validate --no-net "$prefix/share/metainfo/io.github.coilrun.Coilrun.metainfo.xml" >/dev/null
for f in bin/coilrun share/coilrun/assets/mesh/snake/head.gltf share/coilrun/assets/sfx/menu.wav \
         share/icons/hicolor/scalable/apps/io.github.coilrun.Coilrun.svg \
         share/icons/hicolor/48x48/apps/io.github.coilrun.Coilrun.png; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

exec_cmd=$(sed -n 's/^Exec=//p' "$entry")
run_dir=$(sed -n 's/^Path=//p' "$entry")

display=:$((100 + RANDOM % 400))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

(cd "$run_dir" && exec $exec_cmd) >"$work/out.txt" 2>"$work/err.txt" &
game_pid=$!
for _ in $(seq 300); do
  grep -q '^Loaded model:' "$work/out.txt" 2>/dev/null && xdotool search --name 'Coilrun by Tamberlo' >/dev/null 2>&1 && break
  kill -0 "$game_pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1
wid=$(xdotool search --name 'Coilrun by Tamberlo' | head -n 1)
xdotool windowfocus "$wid" 2>/dev/null || true
sleep 0.2
xdotool key Escape
status=0
for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
wait "$game_pid" || status=$?
game_pid=""
if [ "$status" -ne 0 ] || ! grep -qx 'Exiting' "$work/out.txt"; then
  echo "installed game did not quit cleanly (status $status)"
  cat "$work/out.txt" "$work/err.txt"
  exit 1
fi
echo "installed game started from its desktop entry and quit with Escape"
