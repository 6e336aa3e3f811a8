#!/usr/bin/env bash
# Installs into a scratch prefix and checks the installed tree (Debian's games layout, desktop
# entry, metainfo, icons, manual page, copyright), then starts the installed game the way a user
# does, from an empty folder: by the entry's Exec line, and again after the whole prefix has been
# moved elsewhere. Both times it reaches the title screen and quits with Escape.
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
for f in games/coilrun share/games/coilrun/assets/mesh/snake/head.gltf \
         share/games/coilrun/assets/sfx/menu.wav \
         share/icons/hicolor/scalable/apps/io.github.coilrun.Coilrun.svg \
         share/icons/hicolor/48x48/apps/io.github.coilrun.Coilrun.png \
         share/man/man6/coilrun.6.gz share/doc/coilrun/copyright \
         share/doc/coilrun/changelog.Debian.gz; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
grep -qx 'StartupWMClass=Coilrun' "$entry" || fail "the entry names no window class"
exec_cmd=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_cmd" = "$prefix/games/coilrun --vsync" ] || fail "the entry runs '$exec_cmd'"
read -r -a exec_words <<<"$exec_cmd"

start_xvfb
empty=$lib_work/empty
mkdir "$empty"
title_screen_from "${exec_words[0]}" "$empty" "${exec_words[@]:1}"
echo "installed game: title screen from an empty folder"

moved=$lib_work/moved
mv "$prefix" "$moved"
title_screen_from "$moved/games/coilrun" "$empty"
echo "moved installation: title screen from an empty folder"

# With the data gone, the message names both places the game looked.
rm -r "$moved/share/games/coilrun/assets"
status=0
(
  cd "$empty"
  sanitizer_env "$moved/games/coilrun"
  exec "$moved/games/coilrun" >"$game_out" 2>"$game_err"
) || status=$?
[ "$status" -eq 1 ] || fail "status $status without the game's files"
grep -q "looked in $empty/assets and in $moved/share/games/coilrun/assets" "$game_err" ||
  fail "the message does not name both places"
echo "no files: '$(cat "$game_err")'"
