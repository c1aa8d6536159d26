#!/usr/bin/env bash
# The reference documentation covers the whole public header: Doxygen, with
# the project's Doxyfile, gives no warning (every declaration documented, no
# broken command), and the same configuration does warn, and fail, for a
# declaration without documentation.
#   doxygen_warnings.sh <Doxyfile> <qora_sdk.h>
set -euo pipefail
doxyfile=$1
header=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; exit 1; }

run() {  # run <header> <output folder>: Doxygen on that header, warnings as errors
  { cat "$doxyfile"
    echo "INPUT = $1"
    echo "OUTPUT_DIRECTORY = $2"
    echo "WARN_AS_ERROR = FAIL_ON_WARNINGS"
  } | doxygen - >"$2.log" 2>&1
}

mkdir -p "$work/header" "$work/undocumented"
run "$header" "$work/header" || { cat "$work/header.log"; fail "Doxygen warns on qora_sdk.h"; }
[ -s "$work/header/html/classqora_1_1IMPEngine.html" ] || fail "no page for IMPEngine"

# One undocumented operation more: the configuration must catch it.
sed 's|^  virtual ErrorCode mediaPlay(const char\* player_uuid) = 0;$|&\n  virtual ErrorCode mediaUndocumented() = 0;|' \
  "$header" >"$work/qora_sdk.h"
grep -q mediaUndocumented "$work/qora_sdk.h" || fail "could not add the undocumented operation"
if run "$work/qora_sdk.h" "$work/undocumented"; then
  fail "Doxygen took an undocumented operation without a warning"
fi
grep -q "mediaUndocumented.*is not documented" "$work/undocumented.log" ||
  { cat "$work/undocumented.log"; fail "no warning that names the undocumented operation"; }
echo "qora_sdk.h: documented throughout; an undocumented operation fails the check"
