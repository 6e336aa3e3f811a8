#!/usr/bin/env bash
# The Debian package of this build: made by CPack, laid out as Debian lays out games, clean under
# lintian (no errors, and no warnings without an override), and working when unpacked into a
# throwaway root: --version answers, and the game started from /tmp reaches the title screen.
# (scripts/package.sh --install installs the release package for real, with apt-get.)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1
build=$(dirname "$game")

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$lib_work/package" >"$lib_work/cpack.log" 2>&1 ||
  { cat "$lib_work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$lib_work"/package/coilrun_*_"$(dpkg --print-architecture)".deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

contents=$lib_work/contents.txt
dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >"$contents"
for f in /usr/games/coilrun /usr/share/games/coilrun/assets/mesh/snake/head.gltf \
         /usr/share/games/coilrun/assets/sfx/menu.wav \
         /usr/share/applications/io.github.coilrun.Coilrun.desktop \
         /usr/share/metainfo/io.github.coilrun.Coilrun.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/io.github.coilrun.Coilrun.svg \
         /usr/share/icons/hicolor/256x256/apps/io.github.coilrun.Coilrun.png \
         /usr/share/man/man6/coilrun.6.gz /usr/share/doc/coilrun/copyright \
         /usr/share/doc/coilrun/changelog.Debian.gz /usr/share/lintian/overrides/coilrun; do
  grep -qx "$f" "$contents" || fail "not in the package: $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in fonts-freefont-ttf libglfw3 libfontconfig1 libopenal1; do
  [[ "$depends" == *"$d"* ]] || fail "Depends lacks $d: $depends"
done

lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges' ||
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian found errors or warnings"

root=$lib_work/root
dpkg-deb -x "$deb" "$root"
version=$("$root/usr/games/coilrun" --version)
[[ "$version" =~ ^coilrun\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version says '$version'"
start_xvfb
title_screen_from "$root/usr/games/coilrun" /tmp
echo "unpacked package: '$version', title screen from /tmp"
