#!/bin/sh
# Installs the Debian packages that the build, the tests and the hosts need
# (libvorbis-dev only for the test tool that writes Ogg audio tracks;
# genisoimage, sox and vorbis-tools for the disc images the tests make; the
# mipsel cross compiler and qemu-user for the handheld build, tools/mipsel).
set -e
PKGS="cmake g++ make pkg-config retroarch retroarch-dev dbus dbus-daemon zlib1g-dev libflac-dev liblzma-dev libzstd-dev libvorbisidec-dev binutils-m68k-linux-gnu binutils-z80 libgtest-dev libvorbis-dev genisoimage sox vorbis-tools clang clang-format g++-mipsel-linux-gnu qemu-user"
missing=""
for p in $PKGS; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
