#!/usr/bin/env bash
# Lists the dynamic symbols the library defines and fails unless they are
# exactly the two entry points.
set -euo pipefail
lib=$1
found=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort)
expected=$(printf '%s\n' createQORAEngine destroyQORAEngine)
if [ "$found" != "$expected" ]; then
  echo "unexpected exports of $lib:"
  echo "$found"
  exit 1
fi
echo "exports: $(echo $found)"
