#!/usr/bin/env bash
# Runs one libFuzzer target for a set time: scripts/fuzz.sh <wav|gltf> [seconds]
# Seeds come from the corpora kept with the tests and from our assets; new inputs that reach new
# code are saved under fuzz/corpus/<target>/, crashes under build/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh <wav|gltf> [seconds]}
seconds=${2:-60}
bash scripts/install-deps.sh --tests
cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target "${target}_fuzz" -j"$(nproc)" >/dev/null
case $target in
  wav) seeds=(tests/data/wav assets/sfx) ;;
  gltf) seeds=(tests/data/gltf assets/mesh) ;;
  *) echo "unknown target $target"; exit 2 ;;
esac
mkdir -p "fuzz/corpus/$target" build/fuzz/crashes
"build/fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix=build/fuzz/crashes/ "fuzz/corpus/$target" "${seeds[@]}"
