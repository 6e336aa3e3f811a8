#!/usr/bin/env bash
# Builds the Debian package coilrun_<version>_<arch>.deb with CPack in build/package (a Release
# build for /usr) and checks it with lintian. The same package comes from a plain
#   cmake -S . -B DIR -DCMAKE_INSTALL_PREFIX=/usr && cmake --build DIR && (cd DIR && cpack -G DEB)
#
#   bash scripts/package.sh             # build and check; prints the package's path last
#   bash scripts/package.sh --install   # also install it with apt-get (root or sudo) and prove
#                                       # the installed game: --version, and the title screen
#                                       # under Xvfb when started from /tmp
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh --tests

build=build/package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DCOILRUN_TESTS=OFF \
  -DCOILRUN_BENCH=OFF -DCOILRUN_TOOLS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >"$build/package-build.log" 2>&1 ||
  { cat "$build/package-build.log"; exit 1; }
rm -f "$build"/coilrun_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
deb=$(ls "$root/$build"/coilrun_*.deb)

echo "== lintian"
lintian --fail-on error,warning --info "$deb"
echo "lintian: no errors or warnings beyond the overridden ones"

if [ "${1:-}" = "--install" ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "== apt-get install $deb"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$deb" >/dev/null
  [ -x /usr/games/coilrun ] || { echo "not installed in /usr/games" >&2; exit 1; }
  /usr/games/coilrun --version
  # shellcheck disable=SC2016 # expanded by the inner shell
  bash -c 'source tests/window/lib.sh && start_xvfb && title_screen_from /usr/games/coilrun /tmp &&
           echo "installed game: title screen when started from /tmp"'
fi
echo "$deb"
