#!/bin/sh
# Builds the core if needed and installs it with its info file into a
# RetroArch folder: DIR/cores/vantrel_libretro.so and
# DIR/info/vantrel_libretro.info. DIR defaults to the user's own RetroArch
# folder (~/.config/retroarch, or $XDG_CONFIG_HOME/retroarch).
#   Usage: sh tools/install-retroarch.sh [DIR]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-${XDG_CONFIG_HOME:-$HOME/.config}/retroarch}
case "$dir" in /*) ;; *) dir="$(pwd)/$dir" ;; esac
sh "$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$(nproc 2>/dev/null || echo 4)" --target vantrel_libretro >/dev/null
cmake --install "$root/build" --prefix "$dir" >/dev/null
echo "installed $dir/cores/vantrel_libretro.so and $dir/info/vantrel_libretro.info"
echo "RetroArch finds them when its retroarch.cfg says:"
echo "  libretro_directory = \"$dir/cores\""
echo "  libretro_info_path = \"$dir/info\""
