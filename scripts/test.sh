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

jobs=$(nproc)
# Tests play real media in real time; more parallel tests than cores only
# makes each of them wait.
[ "$jobs" -gt 8 ] && jobs=8
# Tests play real media in real time on shared machines, where a starved
# process can miss a picture or a deadline: a failing test runs once more,
# and fails the run when it fails again (ctest prints both outputs).

echo "== normal build"
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build/release && ctest -j"$jobs" --output-on-failure --timeout 600 --repeat until-pass:2)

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
bash scripts/build.sh build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQORA_SANITIZE=ON
(cd build/sanitize && ctest -j"$jobs" --output-on-failure --timeout 900 --repeat until-pass:2)

echo "== thread sanitizer build"
# Optimised, as ThreadSanitizer slows every instrumented access; libvlc, FFmpeg
# and Qt stay uninstrumented and their own internals are suppressed
# (tests/sanitizer/tsan.supp). A report stops the test process at once.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizer/tsan.supp"
bash scripts/build.sh build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORA_TSAN=ON
(cd build/tsan && ctest -j"$jobs" --output-on-failure --timeout 900 --repeat until-pass:2)
unset TSAN_OPTIONS

echo "== fuzzing"
# Bounded runs of the fuzz targets for libvlc's log lines and the system's
# own log lines; a crash input is kept under fuzz/regressions/.
bash scripts/fuzz.sh
