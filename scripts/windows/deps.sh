#!/usr/bin/env bash
# The libraries of the Windows build, cross-compiled once with mingw-w64 into build/windows/deps/
# (kept, and reused while deps/.complete is there): GLFW, FreeType and libepoxy from Debian 12's
# source packages, OpenAL Soft 1.24.2 from the next release's (pinned: the version this build is
# proven with), GoogleTest from the sources that libgtest-dev ships, and the
# header-only libraries (GLM, nlohmann-json, stb, tinygltf) copied from their Debian packages.
# apt-get reads source lists of our own and keeps its lists and downloads under build/windows/apt/,
# so the system's apt configuration and state are left as they were.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
deps=$root/build/windows/deps
[ -f "$deps/.complete" ] && exit 0
jobs=${JOBS:-8}
[ "$jobs" -gt 8 ] && jobs=8

apt_dir=$root/build/windows/apt
src_dir=$apt_dir/source
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src_dir"
cat > "$apt_dir/sources.list" <<'LIST'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
deb-src http://deb.debian.org/debian trixie main
LIST
apt_options=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o Dir::Etc::sourceparts=-
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o APT::Sandbox::User=root -qq)
apt-get "${apt_options[@]}" update

# fetch PACKAGE [VERSION]: unpacks the source package under $src_dir once; prints its folder.
fetch() {
  local package=$1 version=${2:-}
  local found
  found=$(find "$src_dir" -maxdepth 1 -type d -name "$package-[0-9]*" | head -n 1)
  if [ -z "$found" ]; then
    (cd "$src_dir" && apt-get "${apt_options[@]}" source --only-source \
      "$package${version:+=$version}" >/dev/null 2>&1) ||
      { echo "apt-get source $package${version:+=$version} failed" >&2; return 1; }
    found=$(find "$src_dir" -maxdepth 1 -type d -name "$package-[0-9]*" | head -n 1)
  fi
  echo "$found"
}

toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCOILRUN_WINDOWS_DEPS="$deps"
           -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -G Ninja)
# cmake_build NAME SOURCE ARGS...: configures, builds and installs one library, its log kept.
cmake_build() {
  local name=$1 source=$2; shift 2
  local build=$root/build/windows/deps-build/$name log=$root/build/windows/deps-build/$name.log
  mkdir -p "$build"
  if ! { cmake -S "$source" -B "$build" "${toolchain[@]}" "$@" &&
         cmake --build "$build" -j"$jobs" && cmake --install "$build"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "Building $name for Windows failed; the whole log is $log" >&2
    return 1
  fi
}

rm -rf "$deps"
mkdir -p "$deps/include" "$deps/lib/pkgconfig" "$deps/share/cmake" "$deps/licences"

glfw=$(fetch glfw3)
cmake_build glfw "$glfw" -DBUILD_SHARED_LIBS=OFF -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF \
  -DGLFW_BUILD_DOCS=OFF
cp "$glfw/LICENSE.md" "$deps/licences/GLFW.txt"

# Outline fonts only, as the page's build: a TrueType font needs none of the optional libraries.
freetype=$(fetch freetype "$(dpkg-query -W -f='${Version}' libfreetype-dev 2>/dev/null || true)" ||
           fetch freetype)
cmake_build freetype "$freetype" -DBUILD_SHARED_LIBS=OFF -DFT_DISABLE_ZLIB=TRUE \
  -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE
cp "$freetype/docs/FTL.TXT" "$deps/licences/FreeType.txt"

# libepoxy builds with meson; a cross file of ours names the toolchain.
epoxy=$(fetch libepoxy)
cat > "$root/build/windows/deps-build/meson-cross.txt" <<'CROSS'
[binaries]
c = 'x86_64-w64-mingw32-gcc-posix'
cpp = 'x86_64-w64-mingw32-g++-posix'
ar = 'x86_64-w64-mingw32-ar'
strip = 'x86_64-w64-mingw32-strip'
windres = 'x86_64-w64-mingw32-windres'
pkg-config = 'false'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
CROSS
epoxy_build=$root/build/windows/deps-build/epoxy
if ! { rm -rf "$epoxy_build" &&
       meson setup "$epoxy_build" "$epoxy" --cross-file "$root/build/windows/deps-build/meson-cross.txt" \
         --prefix "$deps" --libdir lib --buildtype release -Ddefault_library=static -Dtests=false \
         -Ddocs=false -Dglx=no -Degl=no -Dx11=false &&
       ninja -C "$epoxy_build" -j"$jobs" install; } >"$epoxy_build.log" 2>&1; then
  tail -n 40 "$epoxy_build.log" >&2
  echo "Building libepoxy for Windows failed; the whole log is $epoxy_build.log" >&2
  exit 1
fi
cp "$epoxy/COPYING" "$deps/licences/libepoxy.txt"

# A DLL, as OpenAL Soft's licence (LGPL) asks: a player can replace it with another build.
openal=$(fetch openal-soft 1:1.24.2-1)
cmake_build openal "$openal" -DLIBTYPE=SHARED -DALSOFT_UTILS=OFF -DALSOFT_EXAMPLES=OFF \
  -DALSOFT_TESTS=OFF -DALSOFT_INSTALL_EXAMPLES=OFF -DALSOFT_INSTALL_UTILS=OFF \
  -DALSOFT_NO_CONFIG_UTIL=ON -DALSOFT_BACKEND_SDL2=OFF -DALSOFT_BACKEND_PIPEWIRE=OFF \
  -DALSOFT_BACKEND_PULSEAUDIO=OFF -DALSOFT_BACKEND_JACK=OFF -DALSOFT_BACKEND_PORTAUDIO=OFF \
  "-DCMAKE_SHARED_LINKER_FLAGS=-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic"
cp "$openal/COPYING" "$deps/licences/OpenAL-Soft.txt"



cmake_build googletest /usr/src/googletest -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF

# Header-only libraries, with the CMake packages and pkg-config file the game's build asks for.
cp -r /usr/include/glm /usr/include/nlohmann /usr/include/stb /usr/include/tiny_gltf.h \
  "$deps/include/"
cp -r /usr/share/cmake/glm /usr/share/cmake/nlohmann_json "$deps/share/cmake/"
cat > "$deps/lib/pkgconfig/stb.pc" <<PC
prefix=$deps
includedir=\${prefix}/include/stb

Name: stb
Description: single-file image libraries (header-only here: the game compiles what it uses)
Version: 0.0
Cflags: -I\${includedir}
PC
cp /usr/share/doc/libglm-dev/copyright "$deps/licences/GLM.txt"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$deps/licences/nlohmann-json.txt"
cp /usr/share/doc/libstb-dev/copyright "$deps/licences/stb.txt"
cp /usr/share/doc/libtinygltf-dev/copyright "$deps/licences/tinygltf.txt"
touch "$deps/.complete"
echo "Libraries for Windows: $deps"
