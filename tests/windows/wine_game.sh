#!/usr/bin/env bash
# wine_game.sh EXE [ARG...]: runs the Windows program under wine the way the window tests run the
# Linux one: the same arguments, output and exit status, the best level kept where they look.
set -euo pipefail
exe=$1
shift
: "${WINEPREFIX:?the wine prefix that test-windows.sh prepared}"
# Wine reads Linux's file names and arguments in the locale's encoding: UTF-8, whatever the caller's.
export LC_ALL=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The tests keep the best level under $XDG_STATE_HOME/coilrun. Wine gives the program a
# LOCALAPPDATA of its own (the prefix's, whatever the environment says), so its coilrun folder
# becomes a link to the tests' one.
if [ -n "${XDG_STATE_HOME:-}" ]; then
  for local in "$WINEPREFIX"/drive_c/users/*/AppData/Local; do
    [ "$(basename "$(dirname "$(dirname "$local")")")" = Public ] && continue
    mkdir -p "$XDG_STATE_HOME/coilrun"
    rm -rf "$local/coilrun"
    ln -s "$XDG_STATE_HOME/coilrun" "$local/coilrun"
  done
fi
# One wine session per run: a wine server still up from the last run keeps that run's display
# (gone with its Xvfb), and the next program could open no window. With -p0 it ends with the
# program, so the next run waits for nothing. A session that does not end (a program of an
# earlier test still hanging) is ended: the prefix is the tests' own.
timeout 20 wineserver -w || wineserver -k
wineserver -p0
exec wine "$exe" "$@"
