#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a bounded
# time (FUZZ_SECONDS, default 60), first over the kept regression inputs.
# A crash fails the run; its input is written to fuzz/regressions/<target>/
# so that it becomes a regression case: commit it with the fix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/cores.sh"
cd "$root"
bash scripts/setup-deps.sh
seconds=${FUZZ_SECONDS:-60}

cmake -S fuzz -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > build/fuzz.configure.log
cmake --build build/fuzz -j"$(available_cores)" > build/fuzz.build.log || {
  cat build/fuzz.build.log; exit 1; }

export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
for target in log_routing_fuzzer log_format_fuzzer; do
  name=${target%_fuzzer}
  regressions="fuzz/regressions/$name"
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$regressions" "$corpus"
  echo "== $target: $seconds s"
  # The frame tracking prints a line per frame; only the fuzzer's own
  # report (standard error) is of interest.
  build/fuzz/$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$regressions/" \
    "$corpus" "$regressions" > /dev/null 2> "build/fuzz/$name.log" || {
    tail -n 60 "build/fuzz/$name.log"; exit 1; }
  grep -E "^stat::number_of_executed_units|^stat::new_units_added" "build/fuzz/$name.log" || true
done
