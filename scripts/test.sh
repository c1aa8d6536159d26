#!/usr/bin/env bash
# The whole test suite three times: a normal build, a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a build with
# ThreadSanitizer; in the sanitizer builds any report fails.
# Installs what is missing first. Needs no DISPLAY: tests that show video
# start their own X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh

. "$root/scripts/cores.sh"
cores=$(available_cores)
# Up to 8 tests at once, within a budget of three quarters of each core:
# each test claims the share of a core it keeps busy (tests/CMakeLists.txt,
# ctest's "cpu" resource), so tests that mostly wait on real time share a
# core and those that keep one busy get it. More than the cores can carry
# only makes tests miss pictures and deadlines.
jobs=8
cpu_quarters=$(( cores * 3 ))
# A test that keeps a whole core busy claims four quarters: one core still runs it.
[ "$cpu_quarters" -lt 4 ] && cpu_quarters=4
# Under ThreadSanitizer a test keeps real time with about two cores once
# many run together, but two at once still fit on two cores: there, one at
# a time took 1369 s against 667 s, and two at a time missed no deadline.
tsan_jobs=$(( cores / 2 ))
[ "$tsan_jobs" -lt 2 ] && tsan_jobs=2
[ "$tsan_jobs" -gt "$cores" ] && tsan_jobs=$cores
[ "$tsan_jobs" -gt 8 ] && tsan_jobs=8
echo "== $cores cores: up to $jobs tests at once within $cpu_quarters quarters of a core ($tsan_jobs under ThreadSanitizer)"

# Tests play real media in real time on shared machines, where a starved
# process can miss a picture or a deadline: a failing test runs once more,
# and fails the run when it fails again (ctest prints both outputs). Every
# retry is listed at the end of its build: a test that needs its retry
# often is a defect, not bad luck.
build_tree() {  # build_tree <build folder> <cmake options...>
  local started=$SECONDS
  bash scripts/build.sh "$@"
  echo "== $1: built in $((SECONDS - started)) s"
}

run_suite() {  # run_suite <build folder> <parallel tests> <timeout> [<quarters of a core>]
  local dir=$1 parallel=$2 timeout=$3 quarters=${4:-} started=$SECONDS status=0
  local budget=()
  if [ -n "$quarters" ]; then
    printf '{"version":{"major":1,"minor":0},"local":[{"cpu":[{"id":"0","slots":%d}]}]}\n' \
      "$quarters" > "$dir/cpu_budget.json"
    budget=(--resource-spec-file "$dir/cpu_budget.json")
  fi
  (cd "$dir" && ctest -j"$parallel" "${budget[@]}" --output-on-failure --timeout "$timeout" \
     --repeat until-pass:2) 2>&1 | tee "$dir/ctest.log" || status=$?
  local retried
  retried=$(grep -E '^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' \
              "$dir/ctest.log" | sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .*$/\1/' | sort -u | tr '\n' ' ' || true)
  echo "== $dir: tests took $((SECONDS - started)) s; failed at their first try: ${retried:-none}"
  return "$status"
}

echo "== normal build"
build_tree build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORA_BUILD_TESTS=ON
run_suite build/release "$jobs" 600 "$cpu_quarters"

echo "== sanitizer build"
# intercept_tls_get_addr=0: this toolchain's runtime guesses the bounds of
# dynamically loaded libraries' thread-local blocks from an old glibc layout,
# now and then records garbage bounds, and its leak check at exit then
# crashes ("Tracer caught signal 11"). Those blocks are ordinary heap
# allocations reached from each thread's own data, so the leak check still
# sees what they point to.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
build_tree build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQORA_SANITIZE=ON -DQORA_BUILD_TESTS=ON
run_suite build/sanitize "$jobs" 900 "$cpu_quarters"

echo "== thread sanitizer build"
# Optimised, as ThreadSanitizer slows every instrumented access; libvlc, FFmpeg
# and Qt stay uninstrumented and their own internals are suppressed
# (tests/sanitizer/tsan.supp). A report stops the test process at once.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizer/tsan.supp"
build_tree build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORA_TSAN=ON -DQORA_BUILD_TESTS=ON
run_suite build/tsan "$tsan_jobs" 900
unset TSAN_OPTIONS

echo "== fuzzing"
# Bounded runs of the fuzz targets for libvlc's log lines and the system's
# own log lines; a crash input is kept under fuzz/regressions/.
bash scripts/fuzz.sh
echo "== whole run: $SECONDS s"
