#!/usr/bin/env bash
# Installs what is missing, builds the page into build/web/site/ and serves it on
# http://127.0.0.1:8080/ (--port N for another port) with the page's own server, which sends the
# brotli or gzip copy a browser asks for; --build-only builds it and exits.
set -euo pipefail
cd "$(dirname "$0")/.."
port=8080
build_only=false
while [ $# -gt 0 ]; do
  case $1 in
    --build-only) build_only=true ;;
    --port) port=${2:?--port needs a number}; shift ;;
    --port=*) port=${1#--port=} ;;
    *) echo "Usage: $0 [--build-only] [--port N]" >&2; exit 2 ;;
  esac
  shift
done
bash scripts/install-deps.sh --web
bash scripts/web/build.sh
$build_only && exit 0
echo "Coilrun: http://127.0.0.1:$port/ (Ctrl+C stops the server)"
exec node scripts/web/serve.mjs build/web/site "$port"
