#!/usr/bin/env bash
# The main job: installs what is missing, builds the library, the example
# player and qora-frames, and shows a clip.
#   bash scripts/run.sh [media]
# With no media it makes a 10 s sample clip with ffmpeg. With a display
# (DISPLAY set) it plays the clip in the example player; without one it
# saves five frames of it with qora-frames and lists the files written.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo

media=${1:-}
if [ -z "$media" ]; then
  media=build/sample/sample.mp4
  if [ ! -s "$media" ]; then
    mkdir -p build/sample
    echo "making the sample clip $media"
    # Test pattern with its frame number and time printed on it, and a tone
    # as its AAC sound track, as ordinary clips have (on a machine without a
    # sound device the terminal stays quiet all the same).
    ffmpeg -nostdin -loglevel error -y \
      -f lavfi -i "testsrc2=size=640x360:rate=25:duration=10" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
      -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -b:a 64k -shortest \
      build/sample/sample.tmp.mp4
    mv build/sample/sample.tmp.mp4 "$media"
  fi
fi

if [ -n "${DISPLAY:-}" ]; then
  echo "playing $media in the example player (close its window to end)"
  exec ./build/release/examples/player/qora-player "$media"
fi

echo "no DISPLAY: saving frames of $media with qora-frames"
out=build/frames
rm -rf "$out"
mkdir -p "$out"
# qora-frames gives up by itself after --timeout; timeout(1) is only a
# backstop so that the job can never hang.
timeout 120 ./build/release/tools/qora-frames/qora-frames "$media" \
  --at 1000 --count 5 --pattern "$out/frame_%1.png" --timeout 30000
echo "files written:"
ls -l "$out"
