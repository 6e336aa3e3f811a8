#!/usr/bin/env bash
# The page's figures: the bytes a static host sends (each file of build/web/site gzip -9'd),
# start-up against the empty page of ours (interleaved, 5 rounds, headless chromium on
# localhost), and the WebAssembly heap over 2,000 frames of play. Builds the page first. With
# BASE_SITE set to another build's site (build/web/site of its tree), its start-up is measured in
# the same rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --web
bash scripts/web/build.sh >/dev/null
site=build/web/site
total=0
for file in index.html coilrun.js coilrun.wasm coilrun.data; do
  size=$(gzip -9c "$site/$file" | wc -c)
  printf '%-14s %9d B raw %9d B gzip -9\n' "$file" "$(stat -c %s "$site/$file")" "$size"
  total=$((total + size))
done
printf 'total gzip -9: %d B (budget 1,572,864 B)\n' "$total"
if [ ! -d tests/browser/node_modules/puppeteer-core ]; then
  (cd tests/browser && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
node tests/browser/measure.mjs "$PWD/$site" "$PWD/build/web/empty" "${ROUNDS:-5}" ${BASE_SITE:+"$BASE_SITE"}
