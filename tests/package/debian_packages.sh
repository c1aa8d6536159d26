#!/usr/bin/env bash
# The Debian packages of a build tree, as a host developer gets them: made
# with `cpack -G DEB`, each checked for its files and its dependencies,
# resolved against this machine's packages by a simulated apt install,
# checked by lintian (no error, no warning) and the library's symbols file
# by dpkg-gensymbols, then extracted into a temporary root (dpkg-deb -x:
# nothing is installed), where the outside CMake and pkg-config hosts are
# built and run.
#   debian_packages.sh <build tree> <compiler flags> <library folder>
# The library folder is the build's CMAKE_INSTALL_LIBDIR, which must be
# Debian's multiarch folder (lib/x86_64-linux-gnu), the default on Debian.
set -euo pipefail
build=$(cd "$1" && pwd)
flags=$2
libdir=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }

version=1.0.0
arch=$(dpkg --print-architecture)
fail() { echo "$1"; exit 1; }
multiarch=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ "$libdir" = "$multiarch" ] ||
  fail "library folder $libdir, not Debian's $multiarch (a tree configured before it was the default: cmake -U CMAKE_INSTALL_LIBDIR <tree>)"

# package | files it holds (under usr/, one per word; L is the library
# folder, D the package's documentation folder) | packages it depends on
table="\
libqora-sdk1|L/libqora_sdk.so.1.0.0 L/libqora_sdk.so.1 L/qora_sdk/plugins/libqora_stamps_plugin.so D/copyright D/changelog.gz|libvlc5 libvlccore9 vlc-plugin-base vlc-plugin-video-output libqt5core5a libqt5gui5 libqt5widgets5 libavutil57
libqora-sdk-dev|include/qora_sdk.h L/libqora_sdk.so L/cmake/qora_sdk/qora_sdkConfig.cmake L/cmake/qora_sdk/qora_sdkConfigVersion.cmake L/cmake/qora_sdk/qora_sdkTargets.cmake L/pkgconfig/qora_sdk.pc D/copyright D/changelog.gz D/html/index.html D/html/classqora_1_1IMPEngine.html|libqora-sdk1
qora-tools|bin/qora-player bin/qora-frames share/man/man1/qora-player.1.gz share/man/man1/qora-frames.1.gz D/copyright D/changelog.gz|libqora-sdk1 libqt5core5a libqt5widgets5"

debs=()
while IFS='|' read -r package files depends; do
  deb=$work/debs/${package}_${version}_${arch}.deb
  [ -f "$deb" ] || fail "no package $package: $(ls "$work/debs")"
  debs+=("$deb")
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb is not $package"
  # Files of the package, "usr/..." without the leading "./" (links as their
  # own name).
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$' | sort \
    >"$work/$package.files"
  for file in $files; do
    file=${file/#L\//$libdir/}
    file=usr/${file/#D\//share/doc/$package/}
    grep -qxF "$file" "$work/$package.files" || fail "$package lacks $file"
  done
  # The libraries a package's own files need, and the plugins libvlc loads.
  field=$(dpkg-deb -f "$deb" Depends)
  for dependency in $depends; do
    grep -qE "(^|, |\| )$dependency( |,|$)" <<<"$field" ||
      fail "$package does not depend on $dependency: $field"
  done
  echo "$package: $(wc -l <"$work/$package.files") files; Depends: $field"
done <<<"$table"

# Each file in one package only: dpkg refuses to install two packages that
# hold the same file.
shared=$(cat "$work"/*.files | sort | uniq -d)
[ -z "$shared" ] || fail "files in more than one package: $shared"
# The header, the CMake package and the .pc file are the dev package's own.
for package in libqora-sdk1 qora-tools; do
  ! grep -qE "^usr/(include/|$libdir/cmake/|$libdir/pkgconfig/)" "$work/$package.files" ||
    fail "$package holds development files"
done
# The Debian names and versions are ones this machine's packages satisfy
# (apt-get's simulation: nothing is changed or downloaded).
apt-get install --simulate --no-download "${debs[@]}" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "the packages' dependencies do not resolve"; }
grep -q "^Conf qora-tools " "$work/apt.log" || { cat "$work/apt.log"; fail "apt would not install them"; }

# Debian's own checks of the packages: lintian finds no error and no
# warning (an override would be in the package, with its reason).
lintian --fail-on error,warning "${debs[@]}" \
  >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
! grep -E '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings"
echo "lintian: no error, no warning"

root=$work/root
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
# The symbols file holds exactly the symbols the library exports (-c4: any
# difference fails), each with the version that brought it.
dpkg-deb --ctrl-tarfile "$work/debs/libqora-sdk1_${version}_${arch}.deb" |
  tar -xO ./symbols >"$work/symbols"
(cd "$work" && dpkg-gensymbols -plibqora-sdk1 -v"$version" -P"$root" -c4 \
   -e"$root/usr/$libdir/libqora_sdk.so.$version" -I"$work/symbols" -O"$work/symbols.made") ||
  fail "the symbols file differs from the library's exports"
echo "symbols file: $(grep -c '^ ' "$work/symbols") symbols, as the library exports"
# The man pages say what the programs' --help says.
for program in qora-player qora-frames; do
  page=$(zcat "$root/usr/share/man/man1/$program.1.gz")
  for option in $("$root/usr/bin/$program" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    grep -qF -- "${option//-/\\-}" <<<"$page" || fail "$program.1 lacks $option"
  done
done
for kind in cmake pkgconfig; do
  bash "$here/run_host.sh" "$kind" "$work/$kind" "$flags" --prefix "$root/usr"
done
