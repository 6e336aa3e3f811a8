#!/usr/bin/env bash
# zip_contents.sh ZIP: the Windows zip holds what a player and the licences need, and nothing the
# program cannot do without is missing from it: the program and OpenAL32.dll import only each
# other and Windows' own libraries (a C++ runtime DLL left out would stop the game on a machine
# without it), the models, sounds and font are there, every library has its licence, and the whole
# stays within 5 MiB.
set -euo pipefail
zip=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

unzip -q "$zip" -d "$work"
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
[ "$(echo "$top" | wc -l)" -eq 1 ] || fail "the zip does not hold one folder"
name=$(basename "$zip" .zip)
[ "$(basename "$top")" = "$name" ] || fail "its folder is $(basename "$top"), not $name"

required=(coilrun.exe OpenAL32.dll README.txt fonts/FreeSans.ttf fonts/FreeSans-licence.txt
          fonts/FreeSans-source.txt licences/Coilrun.txt licences/GLFW.txt licences/FreeType.txt
          licences/libepoxy.txt licences/OpenAL-Soft.txt licences/OpenAL-Soft-source.txt
          licences/GLM.txt licences/nlohmann-json.txt licences/stb.txt licences/tinygltf.txt
          licences/GCC-runtime.txt licences/mingw-w64-runtime.txt)
for file in "${required[@]}"; do
  [ -s "$top/$file" ] || fail "no $file in the zip"
done
for file in $(cd "$(dirname "$0")/../.." && find assets -type f); do
  cmp -s "$(dirname "$0")/../../$file" "$top/$file" || fail "$file missing or not the tree's"
done

# Windows' own libraries, which every Windows has; anything else must be in the zip.
system='^(KERNEL32|USER32|GDI32|SHELL32|ole32|OLEAUT32|ADVAPI32|WINMM|AVRT|msvcrt|OPENGL32|IMM32|VERSION|SETUPAPI|dinput8|XINPUT[0-9_]*)\.dll$'
for binary in coilrun.exe OpenAL32.dll; do
  while read -r dll; do
    [ "$dll" = OpenAL32.dll ] && [ "$binary" = coilrun.exe ] && continue
    [[ $dll =~ $system ]] || fail "$binary needs $dll, which is neither Windows' nor in the zip"
  done < <(x86_64-w64-mingw32-objdump -p "$top/$binary" | sed -n 's/^\s*DLL Name: //p')
done
[ "$(find "$top" -iname '*.dll' | wc -l)" -eq 1 ] || fail "DLLs other than OpenAL32.dll in the zip"

size=$(stat -c %s "$zip")
[ "$size" -le $((5 * 1024 * 1024)) ] || fail "the zip is $size bytes, over 5 MiB"
echo "zip contents: ${#required[@]} files and the assets in place, imports Windows' own, $size bytes"
