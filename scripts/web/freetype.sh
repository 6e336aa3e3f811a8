#!/usr/bin/env bash
# FreeType for WebAssembly, built from Debian's own source package (the version the desktop build
# links, so both rasterise the labels alike), once: the result under build/web/freetype/ is reused.
# apt-get reads a private source list and keeps its lists and downloads under build/web/apt/, so
# the system's apt configuration and state are left as they were.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$PWD/build/web/freetype
[ -f "$out/lib/libfreetype.a" ] && exit 0

apt_dir=$PWD/build/web/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/source"
cat > "$apt_dir/sources.list" <<'LIST'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
apt_options=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o Dir::Etc::sourceparts=-
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o APT::Sandbox::User=root -qq)
apt-get "${apt_options[@]}" update
version=$(dpkg-query -W -f='${Version}' libfreetype-dev 2>/dev/null || true)
cd "$apt_dir/source"
rm -rf freetype-*/
if [ -n "$version" ]; then
  apt-get "${apt_options[@]}" source "freetype=$version" >/dev/null ||
    apt-get "${apt_options[@]}" source freetype >/dev/null
else
  apt-get "${apt_options[@]}" source freetype >/dev/null
fi
src=$(find . -maxdepth 1 -type d -name 'freetype-*' | head -n 1)

# Outline fonts only: no compressed, PNG, Brotli, bzip2 or HarfBuzz support, none of which a
# TrueType font needs.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S "$src" -B "$apt_dir/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$out" -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE \
  -DFT_DISABLE_PNG=TRUE -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE >/dev/null
cmake --build "$apt_dir/build" -j"${JOBS:-2}" >/dev/null
cmake --install "$apt_dir/build" >/dev/null
echo "FreeType for WebAssembly: $out (from $(basename "$src"))"
