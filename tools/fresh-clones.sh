#!/bin/sh
# Builds N fresh clones of this checkout's HEAD one after another, each with
# as many parallel jobs as the machine allows, and stops at the first build
# that fails: a race between build rules shows up here.
# Usage: tools/fresh-clones.sh [N [JOBS]]
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-10}
jobs=${2:-$(($(nproc 2>/dev/null || echo 4) * 2))}
shared=$(cd "$src/.." && pwd)/shared
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i=1
while [ "$i" -le "$n" ]; do
  git clone -q "$src" "$work/c$i"
  cmake -S "$work/c$i" -B "$work/c$i/build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_SHARED_DIR="$shared" >/dev/null
  if ! cmake --build "$work/c$i/build" -j "$jobs" >"$work/log$i" 2>&1; then
    tail -30 "$work/log$i"
    echo "fresh clone $i of $n: build FAILED"
    exit 1
  fi
  sh "$src/tools/check-generated.sh" "$work/c$i/build" >/dev/null
  echo "fresh clone $i of $n: built with -j$jobs"
  rm -rf "$work/c$i"
  i=$((i + 1))
done
echo "all $n fresh clones built"
