#!/usr/bin/env bash
# Repeats the real-window, OpenGL and sanitizer-judgement tests of the sanitizer build many times,
# as the test command runs them (ctest -j$(nproc)), and counts the failures of each test, so that
# flakiness is measured rather than guessed. Run the test command once first: it installs the
# packages and makes build/asan, which this script only brings up to date.
#   bash scripts/stress.sh [ROUNDS] [--load]
# ROUNDS defaults to 20. --load also keeps every core busy with a spinning process throughout,
# which is harsher than any CI run.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=20
load=false
for arg in "$@"; do
  case $arg in
    --load) load=true ;;
    *[!0-9]* | "") echo "usage: stress.sh [ROUNDS] [--load]" >&2; exit 2 ;;
    *) rounds=$arg ;;
  esac
done
[ -d build/asan ] || { echo "no build/asan: run 'bash scripts/test.sh' first" >&2; exit 2; }
jobs=$(nproc)
cmake --build build/asan -j"$jobs" >/dev/null

# The same sanitizer settings as the test command.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

spinners=()
stop_spinners() { if [ ${#spinners[@]} -gt 0 ]; then kill "${spinners[@]}" 2>/dev/null || true; fi; }
trap stop_spinners EXIT
if $load; then
  for _ in $(seq "$jobs"); do (while :; do :; done) & spinners+=($!); done
fi

logs=$(mktemp -d)
declare -A failures=()
tests=()
start=$(date +%s)
for round in $(seq "$rounds"); do
  log=$logs/round-$round.txt
  ctest --test-dir build/asan -R '^(window|gl|sanitizer)\.' -j"$jobs" --output-on-failure \
    >"$log" 2>&1 || true
  [ ${#tests[@]} -gt 0 ] || mapfile -t tests < <(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*/\1/p' "$log" | sort)
  failed=$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) \.*\**\(Failed\|Timeout\|Exception\|Not Run\).*/\1/p' "$log")
  for t in $failed; do failures[$t]=$(( ${failures[$t]:-0} + 1 )); done
  echo "round $round of $rounds: $(echo "$failed" | grep -c . || true) failed ${failed:+($(echo $failed))}"
done
echo
echo "$rounds rounds in $(( $(date +%s) - start )) s, $jobs jobs$($load && echo ", every core loaded"):"
total=0
for t in "${tests[@]}"; do
  n=${failures[$t]:-0}
  total=$((total + n))
  printf '  %-32s %d of %d failed\n' "$t" "$n" "$rounds"
done
echo "each round's ctest output is in $logs"
[ "$total" -eq 0 ]
