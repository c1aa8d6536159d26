#!/usr/bin/env bash
# A configure on a machine without GoogleTest, as a packager or a host
# building only the library has it (find_package(GTest) disabled): it
# succeeds without the test suite, and stops with a clear message when the
# tests are asked for.
#   without_googletest.sh <source tree>
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; cat "$work/log"; exit 1; }

cmake -S "$source" -B "$work/plain" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/log" 2>&1 ||
  fail "configure without GoogleTest failed"
grep -q "test suite not built" "$work/log" || fail "no word that the tests are left out"
grep -qx "QORA_BUILD_TESTS:BOOL=OFF" "$work/plain/CMakeCache.txt" || fail "QORA_BUILD_TESTS not OFF"
[ ! -e "$work/plain/tests" ] || fail "tests configured without GoogleTest"

if cmake -S "$source" -B "$work/asked" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
     -DQORA_BUILD_TESTS=ON >"$work/log" 2>&1; then
  fail "configure with QORA_BUILD_TESTS=ON and no GoogleTest succeeded"
fi
grep -q "QORA_BUILD_TESTS is ON but GoogleTest was not found" "$work/log" ||
  fail "no reason given for the failed configure"
echo "without GoogleTest: library configured without tests; tests asked for: configure stops"
