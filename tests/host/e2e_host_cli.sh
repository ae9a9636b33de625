#!/bin/sh
# The test host's own command line: help, refusals of bad arguments, the
# benchmark's last line, input scripts, options, PNG series and states.
# Usage: e2e_host_cli.sh HOST DEMO [CARTRIDGE for the state round trip [PAD TEST]]
set -u
HOST=$1; DEMO=$2; SHARED=${3:-$2}; PADTEST=${4:-}
. "$(dirname "$0")/../support/e2e_lib.sh"
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT

"$HOST" --help >"$OUT/help" || fail "--help exit status"
for word in --frames --png --wav --option --system --save --bench --input --vfs --save-state; do
  grep -q -- "$word" "$OUT/help" || fail "--help does not mention $word"
done

"$HOST" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no content: expected exit status 2"
"$HOST" --bogus "$DEMO" >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown option: expected 2"
"$HOST" --option novalue "$DEMO" >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad --option: expected 2"
echo "10 0 JUMP" >"$OUT/bad.txt"
"$HOST" --input "$OUT/bad.txt" "$DEMO" >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad script: expected 2"

# benchmark: no files, frame rate on the last line
"$HOST" --bench --frames 50 --png "$OUT/never.png" "$DEMO" >"$OUT/bench" 2>/dev/null || fail "bench exit status"
tail -n 1 "$OUT/bench" | grep -q '^fps: [0-9][0-9.]*$' || fail "bench: last line is not the frame rate"
[ ! -e "$OUT/never.png" ] || fail "bench wrote a file"

# input script, options file, frame skipping and a series of pictures
printf '# comment\n0-9 0 START\n20 1 A+B+UP\n' >"$OUT/input.txt"
printf 'vantrel_region_detect = ntsc-u\n' >"$OUT/options.txt"
"$HOST" --frames 20 --input "$OUT/input.txt" --options "$OUT/options.txt" --skip-video 2 \
  --png "$OUT/p.png" --png-every 10 --reset-at 5 --quiet "$DEMO" >"$OUT/run" 2>&1 || { cat "$OUT/run"; fail "scripted run"; }
grep -q '^frames: 20,' "$OUT/run" || fail "scripted run: frames"
[ -s "$OUT/p-10.png" ] && [ -s "$OUT/p-20.png" ] && [ -s "$OUT/p.png" ] || fail "PNG series missing"

# a save state round trip where the core offers states (60 frames, state,
# 60 more frames gives the picture of 120 frames in one run), a clear
# refusal where it does not
if "$HOST" --frames 60 --quiet --save-state "$OUT/s.state" "$SHARED" >"$OUT/state" 2>&1; then
  "$HOST" --frames 60 --quiet --load-state "$OUT/s.state" --png "$OUT/resumed.png" "$SHARED" >/dev/null 2>&1 ||
    fail "state did not load back"
  "$HOST" --frames 120 --quiet --png "$OUT/straight.png" "$SHARED" >/dev/null 2>&1 || fail "straight run"
  cmp -s "$OUT/resumed.png" "$OUT/straight.png" || fail "picture after the state round trip differs"
  head -c 100 "$OUT/s.state" >"$OUT/short.state"
  "$HOST" --frames 1 --quiet --load-state "$OUT/short.state" "$SHARED" >"$OUT/bad" 2>&1 &&
    fail "a truncated state was accepted"
  grep -q 'refused the state' "$OUT/bad" || fail "truncated state: no refusal"
else
  grep -q 'could not save a state' "$OUT/state" || { cat "$OUT/state"; fail "state refusal unclear"; }
  echo "NOTE: the core refuses save states in this build"
fi
# scripted buttons reach the program: the pad test draws them
if [ -n "$PADTEST" ]; then
  printf '20-60 0 A+START+LEFT\n' >"$OUT/pads.txt"
  "$HOST" --frames 60 --quiet --png "$OUT/idle.png" "$PADTEST" >/dev/null 2>&1 || fail "pad test run"
  "$HOST" --frames 60 --quiet --input "$OUT/pads.txt" --png "$OUT/pressed.png" "$PADTEST" >/dev/null 2>&1 ||
    fail "pad test run with input"
  cmp -s "$OUT/idle.png" "$OUT/pressed.png" && fail "held buttons did not change the pad test's picture"
fi
echo "PASS"
