#!/usr/bin/env bash
# The window tests' sanitizer judgement still catches our own faults in a process that carries
# the OpenGL driver: the fault probe runs the real game in a real window three times, clean, with
# a deliberate leak and with a deliberate heap overflow, and each run is judged as the window
# tests judge the game. The clean run must pass; the other two must be flagged, with our own
# source line in the report.
set -euo pipefail
source "$(dirname "$0")/../window/lib.sh"
probe=$1
is_sanitized "$probe" || { echo "not a sanitizer build: nothing to judge"; exit 77; }

start_xvfb

# run_probe FAULT: runs the probe to its end; sets exit_status and leaves stderr in game_err.
run_probe() {
  (
    sanitizer_env "$probe"
    exec "$probe" "$1" >"$game_out" 2>"$game_err"
  ) &
  game_pid=$!
  wait_game_exit 120
  [ "$exit_status" != timeout ] || fail "the probe ($1) still ran after 120 s"
}

run_probe none
check_clean_exit "a clean run"
echo "none: status 0, no findings"

run_probe leak
findings=$(sanitizer_findings "$game_err")
grep -q 'LeakSanitizer: detected memory leaks' <<<"$findings" || fail "the deliberate leak was not flagged"
grep -q 'fault_probe.cpp' "$game_err" || fail "the leak report does not name our source"
echo "leak: flagged (status $exit_status):"
grep -E '^(Direct|Indirect) leak|^SUMMARY' "$game_err" | sed 's/^/  /'

run_probe overflow
findings=$(sanitizer_findings "$game_err")
grep -q 'heap-buffer-overflow' <<<"$findings" || fail "the deliberate overflow was not flagged"
[ "$exit_status" -ne 0 ] || fail "the overflow ended with status 0"
echo "overflow: flagged (status $exit_status):"
grep -E '^==[0-9]+==ERROR|^SUMMARY' "$game_err" | sed 's/^/  /'
