#!/usr/bin/env bash
# Installs what is missing, builds everything twice (optimised, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds, the real-window ones under Xvfb;
# then cross-builds the Windows zip and runs its tests under wine (scripts/test-windows.sh), and
# builds the page and runs the browser tests in headless chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests --web

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc)

build() {  # build DIR EXTRA-CMAKE-ARGS...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCOILRUN_WERROR=$werror "$@" >/dev/null
  if ! cmake --build "$dir" -j"$jobs" >"$dir/build.log" 2>&1; then
    cat "$dir/build.log"
    return 1
  fi
}

# Optimised, with debug information and with asserts kept on (no NDEBUG) in both builds.
optimised=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g"
           "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g")
build build/test "${optimised[@]}"
build build/asan "${optimised[@]}" -DCOILRUN_SANITIZE=ON -DCOILRUN_BENCH=OFF
JOBS=$jobs bash scripts/web/build.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
echo "== optimised build"
ctest --test-dir build/test --output-on-failure -j"$jobs" || status=1
echo "== sanitizer build"
ctest --test-dir build/asan --output-on-failure -j"$jobs" || status=1
echo "== windows"
bash scripts/test-windows.sh || status=1
echo "== browser"
bash tests/browser/run.sh build/test/coilrun build/web/site || status=1
exit $status
