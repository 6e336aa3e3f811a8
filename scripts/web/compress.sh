#!/usr/bin/env bash
# compress.sh FOLDER: a brotli (.br) and a gzip (.gz) copy beside each file of FOLDER, for a server
# to send to a browser that accepts the encoding; a copy no smaller than its file is left out.
set -euo pipefail
for file in "$1"/*; do
  case $file in *.br | *.gz) continue ;; esac
  [ -f "$file" ] || continue
  brotli -q 11 -f -o "$file.br" "$file"
  gzip -9 -n -c "$file" >"$file.gz"
  size=$(stat -c %s "$file")
  for copy in "$file.br" "$file.gz"; do
    [ "$(stat -c %s "$copy")" -lt "$size" ] || rm -f "$copy"
  done
done
