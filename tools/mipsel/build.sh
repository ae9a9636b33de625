#!/bin/sh
# Cross-builds the core, vantrel-host and the tests for the 32-bit MIPS
# handheld (mipsel-linux-gnu, Release, -O2) and runs them under qemu-mipsel,
# with the state test across this build and the native one.
#   sh tools/mipsel/build.sh [--no-test]
# Environment: BUILD (default build-mipsel), NATIVE (native build folder for
# the build-time tools, default build), JOBS (default 6), UBSAN=1 for a build
# with the undefined-behaviour checks that trap (no sanitizer runtime exists
# for the target; default folder build-mipsel-ubsan, not run by CI).
# The target's libraries are Debian's mipsel packages, downloaded with a
# private apt state (the machine's dpkg is left alone) and unpacked into
# $BUILD/sysroot.
set -e
MODE=$1
cd "$(dirname "$0")/../.."
SRC=$(pwd)
UBSAN=${UBSAN:-}
FLAGS=""
if [ -n "$UBSAN" ]; then
  BUILD=${BUILD:-build-mipsel-ubsan}
  FLAGS="-fsanitize=undefined -fsanitize-undefined-trap-on-error"
fi
BUILD=${BUILD:-build-mipsel}
NATIVE=${NATIVE:-build}
JOBS=${JOBS:-6}
ARCH=mipsel
TRIPLE=mipsel-linux-gnu
PKGS="zlib1g zlib1g-dev libflac12 libflac-dev libogg0 libogg-dev liblzma5 liblzma-dev
  libvorbisidec1 libvorbisidec-dev libzstd1 libzstd-dev libgtest-dev"

for tool in $TRIPLE-g++ qemu-mipsel; do
  command -v $tool >/dev/null || { echo "$tool missing: run sh tools/install-deps.sh" >&2; exit 1; }
done

# -- the target's libraries
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
SYSROOT=$BUILD/sysroot
STAMP=$SYSROOT/.packages
if [ "$(cat "$STAMP" 2>/dev/null)" != "$(echo $PKGS)" ]; then
  APT=$BUILD/apt
  rm -rf "$SYSROOT" "$APT/debs"
  mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$APT/debs" "$SYSROOT"
  set -- -o APT::Architecture=$ARCH -o APT::Architectures::=$ARCH \
    -o Dir::State::Lists="$APT/lists" -o Dir::Cache="$APT/cache" \
    -o Dir::State::status=/dev/null -o Debug::NoLocking=1 -o APT::Sandbox::User=root -qq
  apt-get "$@" update
  list=""
  for p in $PKGS; do list="$list $p:$ARCH"; done
  (cd "$APT/debs" && apt-get "$@" download $list)
  for deb in "$APT"/debs/*.deb; do dpkg -x "$deb" "$SYSROOT"; done
  echo $PKGS >"$STAMP"
fi

# -- programs that run on the build machine, from the native build
[ -f "$NATIVE/CMakeCache.txt" ] || cmake -S . -B "$NATIVE" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$NATIVE" -j "$JOBS" --target m68k_names vantrel-host vantrel_libretro \
  $(grep -q '^VORBISENC_FOUND:INTERNAL=1' "$NATIVE/CMakeCache.txt" && echo mkogg)
NATIVE=$(cd "$NATIVE" && pwd)

# -- the cross build
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$SRC/tools/mipsel/toolchain.cmake" \
  -DVANTREL_SYSROOT="$SYSROOT" -DVANTREL_NATIVE_TOOLS="$NATIVE" -DCMAKE_CXX_FLAGS="$FLAGS" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
[ "$MODE" = "--no-test" ] && exit 0

# -- the tests under qemu-mipsel: all but those through RetroArch, which is
# a native program and cannot load the mipsel core
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" -E retroarch --timeout 600)
echo "mipsel tests passed"
