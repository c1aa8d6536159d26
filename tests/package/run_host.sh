#!/usr/bin/env bash
# Installs a build tree into a fresh prefix and builds and runs an outside
# host project against it.
#   run_host.sh cmake|pkgconfig <build tree> <work folder> [compiler flags]
set -euo pipefail
kind=$1
build=$2
work=$3
flags=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# What a host developer looks for in the installed tree.
for file in include/qora_sdk.h bin/qora-frames bin/qora-player; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
lib=$(find "$prefix" -name libqora_sdk.so -print -quit)
config=$(find "$prefix" -name qora_sdkConfig.cmake -print -quit)
pc=$(find "$prefix" -name qora_sdk.pc -print -quit)
for found in "$lib" "$config" "$pc"; do
  [ -n "$found" ] || { echo "library, CMake package or .pc file not installed"; exit 1; }
done

# The frame-stamp module, where the installed library looks for it.
module=$(dirname "$lib")/qora_sdk/plugins/libqora_stamps_plugin.so
[ -f "$module" ] || { echo "frame-stamp module not installed beside the library"; exit 1; }

case $kind in
  cmake)
    cmake -S "$here/cmake_host" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
          -DCMAKE_CXX_FLAGS="$flags" >"$work/configure.log"
    cmake --build "$work/build" >"$work/build.log"
    host=$work/build/outside_host
    # The installed programs find the installed library by themselves.
    "$prefix/bin/qora-frames" --help >/dev/null
    # ... and libvlc, started by the installed library, loads the installed
    # frame-stamp module.
    ffmpeg -v error -f lavfi -i "testsrc2=size=160x120:rate=25:duration=1" \
      -c:v libx264 -pix_fmt yuv420p "$work/clip.mp4"
    LD_DEBUG=files "$prefix/bin/qora-frames" "$work/clip.mp4" --at 200 \
      --out "$work/still.png" >"$work/frames.log" 2>&1
    grep -q "calling init: .*$prefix.*/qora_sdk/plugins/libqora_stamps_plugin.so" \
      "$work/frames.log" || { echo "installed frame-stamp module not loaded"; exit 1; }
    ;;
  pkgconfig)
    export PKG_CONFIG_PATH=$(dirname "$pc")
    libdir=$(pkg-config --variable=libdir qora_sdk)
    # shellcheck disable=SC2046,SC2086
    g++ -std=c++17 $flags "$here/host.cpp" -o "$work/outside_host" \
        $(pkg-config --cflags --libs qora_sdk) -Wl,-rpath,"$libdir"
    host=$work/outside_host
    ;;
  *)
    echo "unknown kind $kind"
    exit 1
    ;;
esac

out=$("$host")
echo "$out"
[ "$out" = "outside host: qora_sdk 1.0.0 build 100, unknown player 30001" ]
