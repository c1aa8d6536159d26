#!/usr/bin/env bash
# Builds and runs an outside host project against an installed tree: a fresh
# `cmake --install` of a build tree, or a tree already laid out (the Debian
# packages extracted by debian_packages.sh).
#   run_host.sh cmake|pkgconfig <work folder> <compiler flags> --install <build tree>
#   run_host.sh cmake|pkgconfig <work folder> <compiler flags> --prefix <installed tree>
set -euo pipefail
kind=$1
work=$2
flags=$3
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
case $4 in
  --install)
    prefix=$work/prefix
    cmake --install "$5" --prefix "$prefix" >"$work/install.log"
    ;;
  --prefix)
    prefix=$(cd "$5" && pwd)
    ;;
  *)
    echo "unknown tree option $4"
    exit 1
    ;;
esac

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

# A frame saved by the host and by the installed qora-frames: the library of
# the installed tree (not the build tree's), libvlc's own modules from the
# system, and the installed frame-stamp module, which libvlc loads from
# beside that library.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=160x120:rate=25:duration=1" \
  -c:v libx264 -pix_fmt yuv420p "$work/clip.mp4"
loads() {  # loads <name> <command...>: runs it, and checks what it loaded
  local name=$1
  shift
  if ! LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld.$name" "$@" >"$work/$name.out" 2>"$work/$name.err"; then
    echo "$name failed:"
    cat "$work/$name.out" "$work/$name.err"
    exit 1
  fi
  local inits
  inits=$(cat "$work/ld.$name".* | sed -n 's/^.*calling init: //p')
  grep -q "^$prefix/.*/libqora_sdk\.so\.1\$" <<<"$inits" ||
    { echo "$name: the installed library was not loaded"; exit 1; }
  grep -q "^$prefix/.*qora_sdk/plugins/libqora_stamps_plugin.so\$" <<<"$inits" ||
    { echo "$name: the installed frame-stamp module was not loaded"; exit 1; }
  # No pipe into grep -q: its early exit fails the first grep with SIGPIPE
  # under pipefail, now and then on a loaded machine.
  grep -v "^$prefix/" <<<"$inits" | grep -c "/vlc/plugins/codec/libavcodec_plugin.so\$" >/dev/null ||
    { echo "$name: libvlc's own decoder was not loaded from the system"; exit 1; }
}
# The suite's own programs keep libvlc's plugins mapped at exit for
# LeakSanitizer (tests/sanitizer/keep_plugins_loaded.cpp); an outside host
# does not, and what the unloaded plugins' libraries keep could be neither
# told apart nor suppressed. Its other checks stay on.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  loads host "$host" "$work/clip.mp4" "$work/host.png"
cat "$work/host.out"
grep -qx "outside host: qora_sdk 1.0.0 build 100, unknown player 30001, frame saved" \
  "$work/host.out"
# The installed programs find the installed library by themselves.
"$prefix/bin/qora-frames" --help >/dev/null
loads frames "$prefix/bin/qora-frames" "$work/clip.mp4" --at 200 --out "$work/still.png"
[ -s "$work/still.png" ] || { echo "qora-frames wrote no frame"; exit 1; }
echo "frame saved by the host and by qora-frames, with $module"
