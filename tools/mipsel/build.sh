#!/bin/sh
# Cross-builds the core, vantrel-host and the tests for the 32-bit MIPS
# handheld (mipsel-linux-gnu, Release, -O2) and runs them under qemu-mipsel,
# with the state test across this build and the native one.
#   sh tools/mipsel/build.sh [--no-test]
# Environment: BUILD (default build-mipsel), NATIVE (native build folder for
# the build-time tools, default build; configured and built here as far as
# needed), JOBS (default 6), UBSAN=1 for a build with the undefined-behaviour
# checks that trap (no sanitizer runtime exists for the target; default
# folder build-mipsel-ubsan, not run by CI), MIPSEL_CACHE (where the
# downloaded packages are kept for every build of the machine, default
# ~/.cache/vantrel-mipsel).
# The target's libraries are Debian's mipsel packages, downloaded once with a
# private apt state (the machine's dpkg is left alone) into $MIPSEL_CACHE and
# unpacked into $BUILD/sysroot.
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
  CACHE=${MIPSEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantrel-mipsel}
  mkdir -p "$CACHE"
  CACHE=$(cd "$CACHE" && pwd)
  DEBS=$CACHE/debs
  if [ "$(cat "$DEBS/.packages" 2>/dev/null)" != "$(echo $PKGS)" ]; then
    APT=$CACHE/apt
    rm -rf "$DEBS"
    mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$DEBS"
    set -- -o APT::Architecture=$ARCH -o APT::Architectures::=$ARCH \
      -o Dir::State::Lists="$APT/lists" -o Dir::Cache="$APT/cache" \
      -o Dir::State::status=/dev/null -o Debug::NoLocking=1 -o APT::Sandbox::User=root -qq
    apt-get "$@" update
    list=""
    for p in $PKGS; do list="$list $p:$ARCH"; done
    (cd "$DEBS" && apt-get "$@" download $list)
    echo $PKGS >"$DEBS/.packages"
  fi
  rm -rf "$SYSROOT"
  mkdir -p "$SYSROOT"
  for deb in "$DEBS"/*.deb; do dpkg -x "$deb" "$SYSROOT"; done
  echo $PKGS >"$STAMP"
fi

# -- programs that run on the build machine, from the native build: every
# tool the cross build takes from there (vantrel_build_tool), the host and
# the core for the state test across both builds
[ -f "$NATIVE/CMakeCache.txt" ] || cmake -S . -B "$NATIVE" -DCMAKE_BUILD_TYPE=Release >/dev/null
known=$(cmake --build "$NATIVE" --target help |
  sed -n -e 's/^\.\.\. \([^ ]*\).*/\1/p' -e 's/^\([^ :]*\): .*/\1/p')
targets="vantrel-host vantrel_libretro"
for tool in $(grep -rhoE --include=CMakeLists.txt 'vantrel_build_tool\([A-Za-z0-9_-]+' src tests tools |
  sed 's/.*(//' | sort -u); do
  echo "$known" | grep -qx "$tool" && targets="$targets $tool"
done
cmake --build "$NATIVE" -j "$JOBS" --target $targets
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
