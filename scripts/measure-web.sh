#!/usr/bin/env bash
# The page's figures: the size of each file of build/web/site and of its brotli and gzip copies,
# the bytes a first visit costs over the wire as scripts/run-web.sh serves the site to headless
# chromium (with what a repeat visit asks for and the reload to the title with and without the
# network), start-up against the empty page of ours (interleaved, 5 rounds, headless chromium on
# localhost), and the WebAssembly heap over 2,000 frames of play. Builds the page first, and its
# measurement build (scripts/web/build.sh --measure), whose marks and "?draw=plain" the start-up and
# play figures read; the sizes and the bytes are the page players get. With BASE_SITE set to
# another tree's measurement site (build/web-measure/site), its start-up is measured in the same
# rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --web
bash scripts/web/build.sh >/dev/null
bash scripts/web/build.sh --measure >/dev/null
site=build/web/site
size_of() { if [ -f "$1" ]; then stat -c %s "$1"; else echo -; fi; }
for file in index.html sw.js manifest.webmanifest coilrun.js coilrun.wasm coilrun.data \
            icon-192.png icon-maskable-512.png; do
  printf '%-22s %9s B raw %9s B brotli %9s B gzip\n' "$file" "$(size_of "$site/$file")" \
    "$(size_of "$site/$file.br")" "$(size_of "$site/$file.gz")"
done
if [ ! -d tests/browser/node_modules/puppeteer-core ]; then
  (cd tests/browser && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
node tests/browser/transfer.mjs "$PWD/$site" "${ROUNDS:-5}"
node tests/browser/measure.mjs "$PWD/build/web-measure/site" "$PWD/build/web-measure/empty" \
  "${ROUNDS:-5}" ${BASE_SITE:+"$BASE_SITE"}
