#!/usr/bin/env bash
# The README's sample program: the README quotes examples/minimal_host/main.cpp
# as it stands, and the program built from it plays a clip with a sound
# track, logs into ./qora_sdk_logs/ and says why when it cannot play.
#   minimal_host.sh <program> <README.md> <main.cpp>
set -euo pipefail
program=$1
readme=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; exit 1; }
# What a failed run needs to be understood: the program's output (which names
# the states it was told) and the end of the engine's newest log.
fail_run() {
  echo "-- standard output:"; cat "$work/out.txt"
  echo "-- standard error:"; cat "$work/err.txt"
  local log
  log=$(ls -t "$work"/qora_sdk_logs/*.log 2>/dev/null | head -n 1) || true
  if [ -n "$log" ]; then echo "-- last lines of $log:"; tail -n 60 "$log"; fi
  fail "$1"
}

# The README's block under "## A minimal host", between ```cpp and ```.
awk '/^## A minimal host/ { section = 1 } section && /^```$/ { exit }
     quoting { print } section && /^```cpp$/ { quoting = 1 }' "$readme" >"$work/quoted.cpp"
diff -u "$source" "$work/quoted.cpp" >"$work/quote.diff" ||
  { cat "$work/quote.diff"; fail "the README's minimal host differs from $source"; }

# 3 s of bars at 25 fps with an AAC sound track, x264's defaults.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=320x240:rate=25:duration=3" \
  -f lavfi -i "sine=frequency=440:duration=3" -c:v libx264 -pix_fmt yuv420p -c:a aac \
  -shortest "$work/clip.mp4"
cd "$work"
status=0
"$program" clip.mp4 >out.txt 2>err.txt || status=$?
[ "$status" -eq 0 ] || fail_run "exit status $status"
cat out.txt
grep -qx "qora_sdk 1.0.0 (build 100), log in ./qora_sdk_logs/" out.txt || fail_run "no version line"
line=$(grep "^clip.mp4: " out.txt) || fail_run "no line on the clip"
read -r duration fps frames < <(sed -E 's/^clip.mp4: ([0-9]+) ms, ([0-9.]+) fps, ([0-9]+) frames$/\1 \2 \3/' <<<"$line")
[ "$fps" = "25.00" ] || fail_run "frame rate $fps"
[ "$duration" -ge 2900 ] && [ "$duration" -le 3100 ] || fail_run "duration $duration ms"
[ "$frames" -ge 74 ] && [ "$frames" -le 76 ] || fail_run "frame count $frames"
grep -q "\[API\] openMediaURLWithCanvas called\." qora_sdk_logs/qora_sdk_*.log ||
  fail_run "no log file in ./qora_sdk_logs/"

# A media that does not exist, and no media at all: told, with their status;
# the message on the missing one names the states told, the error among them.
status=0
"$program" missing.mp4 >out.txt 2>err.txt || status=$?
[ "$status" -eq 2 ] || fail_run "missing media: exit status $status"
grep -Eqx "missing.mp4 does not play \(states told: ([0-9] )*7( [0-9])*; see the log\)" err.txt ||
  fail_run "missing media not told"
status=0
"$program" >out.txt 2>err.txt || status=$?
[ "$status" -eq 1 ] && grep -q "^Usage: " err.txt || fail_run "no media: status $status, no usage"
echo "minimal host: quoted as it is, plays a clip with sound, tells a missing media"
