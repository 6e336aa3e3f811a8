#!/usr/bin/env bash
# wine_run.sh PROGRAM [ARG...]: ctest's emulator for the Windows build's tests, in the wine prefix
# that test-windows.sh prepared.
set -euo pipefail
: "${WINEPREFIX:?the wine prefix that test-windows.sh prepared}"
# Wine reads Linux's file names and arguments in the locale's encoding: UTF-8, whatever the caller's.
export LC_ALL=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
