#!/usr/bin/env bash
# The command line: --help and --version answer without a display and without a window, an
# unknown option is a usage error (status 2, the usage on standard error), and --fullscreen starts
# on the whole 1920 x 1080 screen, from where F11 gives a 1280 x 720 window centred on it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
game=$1

# run_without_display EXPECTED-STATUS ARG...: the game's output lands in game_out and game_err.
run_without_display() {
  local expected=$1 status=0
  shift
  (
    sanitizer_env "$game"
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$game" "$@" >"$game_out" 2>"$game_err"
  ) || status=$?
  [ "$status" -eq "$expected" ] || fail "'coilrun $*' ended with status $status, not $expected"
  if grep -qE 'ERROR: AddressSanitizer|runtime error:' "$game_err"; then fail "sanitizer error"; fi
}

run_without_display 0 --help
grep -q '^Usage: coilrun \[OPTION\]\.\.\.$' "$game_out" || fail "--help gives no usage line"
for option in --fullscreen --help --version; do
  grep -q "^  $option " "$game_out" || fail "--help does not list $option"
done
[ ! -s "$game_err" ] || fail "--help wrote to standard error"

run_without_display 0 --version
grep -qxE 'coilrun [0-9]+\.[0-9]+\.[0-9]+' "$game_out" || fail "--version says '$(cat "$game_out")'"

run_without_display 2 --no-such-option
grep -q "no-such-option" "$game_err" || fail "the usage error does not name the option"
grep -q '^Usage: coilrun' "$game_err" || fail "no usage on standard error"
[ ! -s "$game_out" ] || fail "a usage error wrote to standard output"
echo "--help, --version and a wrong option: as expected, without a display"

start_xvfb
start_game "$game" --fullscreen
wid=$(wait_window)
wait_printed "FSM: I am now in Title Sequence START event" 30
wait_title_in_place "$wid" 1920 1080
[ "$(window_geometry "$wid")" = "0 0 1920 1080" ] || fail "--fullscreen gives $(window_geometry "$wid")"
focus_window "$wid"
xdotool key F11
wait_title_in_place "$wid" 1280 720
[ "$(window_geometry "$wid")" = "320 180 1280 720" ] || fail "F11 gives $(window_geometry "$wid")"
xdotool key Escape
limit=5
if is_sanitized "$game"; then limit=20; fi
wait_game_exit "$limit"
check_clean_exit "Escape was released"
echo "--fullscreen: the whole screen; F11: the window, centred"
