#!/usr/bin/env bash
# Installs the Debian packages Coilrun needs to build, run and test: --tests adds what the tests
# need, --web what the page needs (emscripten, chromium and node for its tests and its server,
# brotli and gzip for its compressed copies, fonttools for its font), --windows what the Windows
# cross-build and its tests under wine need. Quiet and quick when everything is already there;
# needs root (or sudo) otherwise.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libglfw3-dev libepoxy-dev libglm-dev
  libopenal-dev libopenal1
  libfreetype-dev libfontconfig-dev fonts-freefont-ttf
  libtinygltf-dev nlohmann-json3-dev libstb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  librsvg2-bin dpkg-dev file
  libgl1-mesa-dri libglx-mesa0 xvfb xauth xdotool x11-utils imagemagick libxdamage1
)
for option in "$@"; do
  case $option in
    --tests)
      packages+=(clang libclang-rt-14-dev valgrind time desktop-file-utils appstream python3 lintian
                 fonttools) ;;
    --web)
      packages+=(emscripten chromium fonttools dpkg-dev zip python3 brotli gzip)
      # Whatever node and npm are on the machine will do; Debian's when there are none.
      command -v node >/dev/null || packages+=(nodejs)
      command -v npm >/dev/null || packages+=(npm) ;;
    --windows)
      packages+=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                 wine wine64 meson ninja-build dpkg-dev xz-utils zip unzip imagemagick) ;;
    *) echo "Usage: $0 [--tests] [--web] [--windows]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == *'install ok installed'* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
