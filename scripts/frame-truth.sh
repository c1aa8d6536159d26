#!/usr/bin/env bash
# Frame truth on the clips with a sound track, counted: for each, 100 random
# paused frame seeks and 20 frame seeks while playing, logging at level 7,
# in a real window on a private X server; shown = asked from a grab of the
# window, told = shown from the host's handler. Without a sound device and
# with a PulseAudio null sink. A measurement, not part of the test suite;
# takes about a minute a clip.
#   bash scripts/frame-truth.sh [gtest filter, default every clip]
# Builds build/release first (with its tests); prints one table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORA_BUILD_TESTS=ON
filter=${1:-*}
log=build/release/frame-truth.log
build/release/tests/frame_seek_window_test --gtest_also_run_disabled_tests \
  --gtest_filter="Clips/FrameTruthCounts.*/$filter" | tee "$log" | grep -E '^truth |FAILED|^\[  PASSED' || true
echo
echo "| clip | paused: shown = asked | paused: told = shown | playing: shown = asked | playing: told = shown |"
echo "|---|---|---|---|---|"
sed -nE 's/^truth ([^:]+): paused shown=asked ([0-9/]+) told=shown ([0-9/]+); playing shown=asked ([0-9/]+) told=shown ([0-9/]+);.*$/| \1 | \2 | \3 | \4 | \5 |/p' "$log"
