#!/usr/bin/env bash
# A long run: scripts/soak.sh MINUTES [SEED]. Builds the benchmarks in
# Release into build/bench, then runs a host of 8 players on 10 s clips with
# sound (a private PulseAudio null sink), 4 host threads and calls from
# inside the handler for MINUTES minutes, headless. Prints the resident size
# every 30 s, every call's p99 and max and the resident size's slope after
# the second minute. Not part of the tests.
set -euo pipefail
if [[ $# -lt 1 ]]; then
  echo "usage: scripts/soak.sh MINUTES [SEED]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build-bench.sh
dir=build/bench
mkdir -p "$dir/run/media"
env -u DISPLAY QORA_BENCH_SCRATCH="$root/$dir/run/scratch" \
  "$dir/bench/qora_bench" soak "$1" "$root/$dir/run/media" "${2:-20270102}" \
  | grep --line-buffered "^soak:"
