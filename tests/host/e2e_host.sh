#!/bin/sh
# Runs vantrel-host on one cartridge: it must load, hand over every frame,
# write its WAV (and its PNG once the core draws a picture), and end with
# the frame rate. Usage: e2e_host.sh HOST CONTENT [extra host options]
set -u
HOST=$1; CONTENT=$2; shift 2
. "$(dirname "$0")/../support/e2e_lib.sh"
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT

"$HOST" --info --frames 120 --wav "$OUT/a.wav" --png "$OUT/a.png" --save "$OUT" "$@" "$CONTENT" >"$OUT/log" 2>&1
rc=$?
cat "$OUT/log"
grep -q '^library: Vantrel v[0-9]*\.[0-9]*\.[0-9]*$' "$OUT/log" || fail "no system information"
grep -q '^frames: 120,' "$OUT/log" || fail "frames not run"
tail -n 1 "$OUT/log" | grep -q '^fps: [0-9]' || fail "frame rate is not the last line"
grep -q 'Frontend supports RGB565' "$OUT/log" || fail "the core's log did not arrive"
[ -s "$OUT/a.wav" ] || fail "no WAV written"
[ "$(head -c 4 "$OUT/a.wav")" = "RIFF" ] || fail "WAV has no RIFF header"
size=$(last_frame_size "$OUT/log")
case "$size" in
  0x*|x*|*x0|"")
    # the video chip is not in this build yet: no picture to write
    grep -q 'no frame to write' "$OUT/log" || fail "frame of size $size but no refusal"
    echo "NOTE: no picture in this build (frame $size), PNG not checked"
    ;;
  *)
    [ $rc -eq 0 ] || fail "host exit status $rc"
    [ "$(png_size "$OUT/a.png")" = "$size" ] || fail "PNG is $(png_size "$OUT/a.png"), frame was $size"
    ;;
esac
echo "PASS"
