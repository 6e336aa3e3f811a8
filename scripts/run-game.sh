#!/usr/bin/env bash
# Installs what is missing, builds the game (Release) and starts it from the repository, where
# its assets/ folder lives.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCOILRUN_TESTS=OFF -DCOILRUN_BENCH=OFF >/dev/null
cmake --build build/release --target coilrun -j"$(nproc)" >/dev/null
exec ./build/release/coilrun
