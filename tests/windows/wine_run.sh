#!/usr/bin/env bash
# wine_run.sh PROGRAM [ARG...]: ctest's emulator for the Windows build's tests, in the wine prefix
# that test-windows.sh prepared.
set -euo pipefail
: "${WINEPREFIX:?the wine prefix that test-windows.sh prepared}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
