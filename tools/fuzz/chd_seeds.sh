#!/bin/sh
# Writes the seed inputs of fuzz_chd with mkchd: a small disc (8 frames of a
# mode 1 data track, 4 frames of audio made by sox) in every codec mkchd
# writes, and the data track alone under a plain map.
# Usage: chd_seeds.sh MKCHD DIR
set -eu
MKCHD=$1 OUT=$2
mkdir -p "$OUT"
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT

# raw mode 1 sectors from 00:02:00: sync, header, user data (the disc
# header in the first), EDC and ECC left zero
for s in 0 1 2 3 4 5 6 7; do
  printf '\000\377\377\377\377\377\377\377\377\377\377\000\000\002\00%o\001' "$s"
  if [ "$s" = 0 ]; then
    { printf 'SEGADISCSYSTEM  '; head -c 240 /dev/zero; printf 'SEGA MEGA DRIVE '; head -c 1776 /dev/zero; }
  else
    i=0; while [ $i -lt 128 ]; do printf 'sector %d line %02d' "$s" $((i % 100)) | head -c 16; i=$((i + 1)); done
  fi
  head -c 288 /dev/zero
done >"$T/data.bin"
# 4 frames of a tone, big-endian samples as the image holds them
sox -D -n -r 44100 -c 2 -b 16 -e signed-integer -B -t raw "$T/audio.raw" synth 2352s sine 440

for codec in cdzl cdlz cdfl cdzs zstd zlib lzma huff flac; do
  "$MKCHD" -c $codec "$OUT/mkchd-$codec-data-audio" "MODE1_RAW:$T/data.bin" "AUDIO:$T/audio.raw"
done
head -c $((4 * 2352)) "$T/data.bin" >"$T/data4.bin"
"$MKCHD" -c none "$OUT/mkchd-none-plain-map-data" "MODE1_RAW:$T/data4.bin"
