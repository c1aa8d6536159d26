#!/usr/bin/env bash
# The benchmarks: installs what they need, builds in Release into
# build/bench, runs every figure beside its reference (spdlog, raw libvlc,
# ffmpeg), prints one table and writes build/bench/results.json. Headless;
# takes about twelve minutes, five of them a soak (the memory growth of a long
# run; scripts/soak.sh runs it longer). Options go to bench/run_bench.py
# (--quick: fewer repetitions and no soak; --soak-minutes N).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/cores.sh"
cd "$root"
bash scripts/build-bench.sh
dir=build/bench
# The frame-stamp module, when the tree has it.
stamps=()
targets=$(cmake --build "$dir" --target help)
if grep -q qora_stamps_plugin <<<"$targets"; then
  cmake --build "$dir" -j"$(available_cores)" --target qora_stamps_plugin
  stamps=(--stamps-plugins "$root/$dir/qora_sdk/plugins")
fi

python3 bench/run_bench.py --bench "$dir/bench/qora_bench" --work "$dir/run" \
  --json "$dir/results.json" "${stamps[@]}" "$@"
