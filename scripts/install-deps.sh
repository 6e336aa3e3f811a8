#!/usr/bin/env bash
# Installs the Debian packages Coilrun needs to build, run and test.
# Quiet and quick when everything is already there; needs root (or sudo) otherwise.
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
if [ "${1:-}" = "--tests" ]; then
  packages+=(clang libclang-rt-14-dev valgrind time desktop-file-utils appstream python3 lintian)
fi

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
