#!/bin/sh
# Main job: installs what is missing, builds if needed, and runs the core in
# the test host on a cartridge (the project's demo cartridge when none is
# given) for FRAMES frames (default 600), writing vantrel.png (last frame)
# and vantrel.wav (all audio) in the current folder and printing the frame
# rate.   Usage: sh tools/run.sh [CARTRIDGE [FRAMES]]
set -e
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
cart=${1:-}
frames=${2:-600}
if [ -n "$cart" ]; then
  case "$cart" in /*) ;; *) cart="$here/$cart" ;; esac
fi
sh "$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$(nproc 2>/dev/null || echo 4)" --target vantrel-host vantrel_demo >/dev/null
[ -n "$cart" ] || cart="$root/build/demo.md"
echo "running $cart for $frames frames"
"$root/build/vantrel-host" --quiet --frames "$frames" --png "$here/vantrel.png" --wav "$here/vantrel.wav" "$cart"
echo "wrote $here/vantrel.png and $here/vantrel.wav"
