#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the examples need.
# Calls apt-get only when something is missing, so a prepared machine is left alone.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libvlc-dev libvlccore-dev vlc-plugin-base vlc-plugin-video-output
  libvlc-bin                   # libvlc's plugin cache (see cmake/debian_packages.cmake)
  libavutil-dev                # FFmpeg's logger, routed into the log
  libasound2-dev               # ALSA's error handler, routed into the log
  qtbase5-dev libgtest-dev
  ffmpeg xvfb xauth g++-multilib
  g++-mingw-w64-i686           # the 32-bit Windows checks of the public header
  dpkg-dev file                # cpack -G DEB: dpkg-shlibdeps, and what it reads
  lintian                      # the package test checks the Debian packages with it
  help2man                     # the man pages of qora-player and qora-frames
  doxygen                      # the reference documentation of qora_sdk.h
  python3                      # the tests' loopback HTTP server
  libx11-dev                   # the example player's test presses its keys
  weston qtwayland5            # ... and starts it on a Wayland desktop
  clang libclang-rt-14-dev     # libFuzzer for the fuzz targets
  pulseaudio                   # the tests' sound output paced like a card (a null sink)
  pulseaudio-utils             # parec: the sound-sync test records what that sink plays
)
# Only for the benchmarks (scripts/bench.sh passes --bench): the logging
# library they compare with, and the interpreter of their driver.
bench_packages=(libspdlog-dev python3 mpv)
if [ "${1:-}" = "--bench" ]; then
  packages+=("${bench_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another apt-get (an unattended upgrade, a second checkout's set-up) may
# hold the package lock: wait for it rather than fail.
wait_lock=(-o DPkg::Lock::Timeout=600)
$SUDO apt-get "${wait_lock[@]}" update -qq
$SUDO apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
