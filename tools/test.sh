#!/bin/sh
# The whole test suite: installs what is missing, checks the sources keep the
# format file's style, builds the core, runs every
# test, then builds again with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the unit tests there, builds everything with clang with warnings
# as errors, and last cross-builds for the mipsel handheld and runs the
# tests under qemu-mipsel. The cross build runs the README's command alone in
# a fresh clone of the committed tree beside this one (../<name>-mips, so
# ../shared is found there too), which proves it needs nothing built before.
set -e
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
sh tools/format.sh --check
JOBS=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$JOBS"
(cd build && ctest --output-on-failure -j "$JOBS" --timeout 600)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build build-asan -j "$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$JOBS" -L unit --timeout 900)
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DVANTREL_WERROR=ON >/dev/null
cmake --build build-clang -j "$JOBS"
SRC=$(pwd)
MIPS=$SRC-mips
if [ -e "$MIPS" ]; then
  [ "$(git -C "$MIPS" config remote.origin.url 2>/dev/null)" = "$SRC" ] ||
    { echo "$MIPS is not an earlier clone of $SRC: not removed" >&2; exit 1; }
  rm -rf "$MIPS"
fi
git clone -q "$SRC" "$MIPS"
(cd "$MIPS" && JOBS=$JOBS sh tools/mipsel/build.sh)
echo "all tests passed"
