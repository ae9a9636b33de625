#!/bin/sh
# Writes the seed inputs of fuzz_chd with mkchd: a small disc (8 frames of a
# mode 1 data track, 4 frames of audio) in every codec mkchd writes, and
# half the data track alone under a plain map.
# Usage: chd_seeds.sh MKCHD DIR
set -eu
MKCHD=$1 OUT=$2
mkdir -p "$OUT"
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT

# raw mode 1 sectors from 00:02:00: sync, header, user data (the disc
# header in the first), EDC and ECC left zero
byte() { printf "\\$(printf %03o "$1")"; }
for s in 0 1 2 3 4 5 6 7; do
  printf '\000\377\377\377\377\377\377\377\377\377\377\000\000\002'; byte "$s"; byte 1
  if [ "$s" = 0 ]; then
    { printf 'SEGADISCSYSTEM  '; head -c 240 /dev/zero; printf 'SEGA MEGA DRIVE '; head -c 1776 /dev/zero; }
  else
    i=0; while [ $i -lt 128 ]; do printf 'sector %d line %02d' "$s" $((i % 100)) | head -c 16; i=$((i + 1)); done
  fi
  head -c 288 /dev/zero
done >"$T/data.bin"
# 4 frames of a square tone (a period of 100 samples, +-4096), big-endian
# samples as the image holds them
i=0; while [ $i -lt 50 ]; do printf '\020\000\020\000'; i=$((i + 1)); done >"$T/high"
i=0; while [ $i -lt 50 ]; do printf '\360\000\360\000'; i=$((i + 1)); done >"$T/low"
i=0; while [ $i -lt 24 ]; do cat "$T/high" "$T/low"; i=$((i + 1)); done | head -c $((4 * 2352)) >"$T/audio.raw"

for codec in cdzl cdlz cdfl cdzs zstd zlib lzma huff flac; do
  "$MKCHD" -c $codec "$OUT/mkchd-$codec-data-audio" "MODE1_RAW:$T/data.bin" "AUDIO:$T/audio.raw"
done
head -c $((4 * 2352)) "$T/data.bin" >"$T/data4.bin"
"$MKCHD" -c none "$OUT/mkchd-none-plain-map-data" "MODE1_RAW:$T/data4.bin"
