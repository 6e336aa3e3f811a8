#!/usr/bin/env bash
# Installs into a scratch prefix, validates the desktop entry and the AppStream metainfo, then
# starts the installed game the way a desktop does (the entry's Exec, in the entry's Path) under
# Xvfb and quits it by releasing Escape.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1
build=$(dirname "$game")

prefix=$lib_work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/io.github.coilrun.Coilrun.desktop
desktop-file-validate "$entry" || fail "desktop entry does not validate"
appstreamcli validate --no-net "$prefix/share/metainfo/io.github.coilrun.Coilrun.metainfo.xml" \
  >/dev/null || fail "metainfo does not validate"
for f in bin/coilrun share/coilrun/assets/mesh/snake/head.gltf share/coilrun/assets/sfx/menu.wav \
         share/icons/hicolor/scalable/apps/io.github.coilrun.Coilrun.svg \
         share/icons/hicolor/48x48/apps/io.github.coilrun.Coilrun.png; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

exec_cmd=$(sed -n 's/^Exec=//p' "$entry")
run_dir=$(sed -n 's/^Path=//p' "$entry")
[ "$run_dir" = "$prefix/share/coilrun" ] || fail "the entry starts the game in $run_dir"

start_xvfb
(
  cd "$run_dir"
  sanitizer_env "$prefix/bin/coilrun"
  # shellcheck disable=SC2086 # the entry's command line, split as a desktop splits it
  exec $exec_cmd >"$game_out" 2>"$game_err"
) &
game_pid=$!
wid=$(wait_window)
sleep 1
focus_window "$wid"
xdotool key Escape
limit=5
if is_sanitized "$prefix/bin/coilrun"; then limit=20; fi
wait_game_exit "$limit"
check_clean_exit "Escape was released"
grep -qx 'Exiting' "$game_out" || fail "no 'Exiting' from the installed game"
echo "installed game started from its desktop entry and quit with Escape"
