#!/bin/sh
# The Pico's pen, red button and page buttons scripted through the test
# host: the program copies the pen and button registers to work RAM every
# pass, read back from the state written after the run (work RAM follows
# the 16-byte signature; words in host order).
# Usage: e2e_pico_host.sh HOST PICO_PROGRAM
set -u
HOST=$1; ROM=$2
. "$(dirname "$0")/../support/e2e_lib.sh" # fail
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT
cp "$ROM" "$OUT/pen.md"

# run SCRIPT-LINES: prints buttons, pen x, pen y and page bits after 10 frames
run() {
  printf '%s\n' "$@" >"$OUT/script"
  "$HOST" --quiet --frames 10 --input "$OUT/script" --save-state "$OUT/state" "$OUT/pen.md" >"$OUT/log" 2>&1 ||
    { cat "$OUT/log"; fail "vantrel-host failed on: $*"; }
  od -An -tu2 -j $((16 + 0x100)) -N8 "$OUT/state" | tr -s ' ' | sed 's/^ //'
}

# the pen at the top left, pressed, with the red button: START and B held
# (the register reads 0 for a pressed button); the page one step on
got=$(run "0-9 0 pointer -32767 -32767 pressed" "0-9 0 mouse 0 0 right" "3 0 mouse 0 0 wheeldown")
[ "$got" = "$((0xFF & ~0x90)) 60 508 1" ] || fail "pen at the top left, pressed: $got"
# at the bottom right, lifted, no button: the pen's whole range
got=$(run "0-9 0 pointer 32767 32767")
[ "$got" = "255 380 759 0" ] || fail "pen at the bottom right: $got"
echo "ok: the Pico's pen, buttons and pages follow the script"
