#!/usr/bin/env bash
# Installs what the benchmarks need and builds qora_bench in Release into
# build/bench; run by scripts/bench.sh and scripts/soak.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/cores.sh"
cd "$root"
bash scripts/setup-deps.sh --bench
cmake -S "$root" -B build/bench -DCMAKE_BUILD_TYPE=Release -DQORA_BUILD_BENCH=ON \
  -DQORA_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j"$(available_cores)" --target qora_bench
