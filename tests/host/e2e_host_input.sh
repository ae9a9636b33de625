#!/bin/sh
# The test host itself, against a stand-in core that logs every input it
# reads: input scripts for the pad, the pointer, the mouse, the light gun
# and the sticks; refused script lines; save memory from an empty file or
# a folder; an error the core logs at unload; a long log line.
#   sh e2e_host_input.sh HOST FAKE_CORE
HOST=$1 FAKE=$2
. "$(dirname "$0")/../support/e2e_lib.sh"
OUT=$(mktemp -d /tmp/vantrel-input-XXXXXX) || fail "no scratch folder"
trap 'rm -rf "$OUT"' EXIT
echo plain >"$OUT/plain.txt"

# -- every kind of input, by frame and port
cat >"$OUT/script" <<'SCRIPT'
0 0 START+A            # pad
1-2 1 pointer -32767 32767 pressed
2 1 pointer 100 -200   # the later position stands, pressed stays
3 2 mouse 5 -7 left+wheeldown
3 2 mouse 1 1 right    # motion and buttons add up
4 3 lightgun 1000 -1000 trigger+offscreen
5 4 analog -32768 32767 12 -34
6 7 mouse 0 0 middle
SCRIPT
"$HOST" --core "$FAKE" --frames 8 --input "$OUT/script" "$OUT/plain.txt" >"$OUT/log" 2>&1 ||
  fail "the scripted run failed: $(cat "$OUT/log")"
while IFS='|' read -r want; do
  grep -qxF "[core INFO] $want" "$OUT/log" || fail "missing \"$want\" in: $(cat "$OUT/log")"
done <<'LINES'
frame 0 port 0: pad 0108 pointer 0 0 0 mouse 0 0 00 gun 0 0 00 analog 0 0 0 0
frame 1 port 1: pad 0000 pointer -32767 32767 1 mouse 0 0 00 gun 0 0 00 analog 0 0 0 0
frame 2 port 1: pad 0000 pointer 100 -200 1 mouse 0 0 00 gun 0 0 00 analog 0 0 0 0
frame 3 port 2: pad 0000 pointer 0 0 0 mouse 6 -6 13 gun 0 0 00 analog 0 0 0 0
frame 4 port 3: pad 0000 pointer 0 0 0 mouse 0 0 00 gun 1000 -1000 81 analog 0 0 0 0
frame 5 port 4: pad 0000 pointer 0 0 0 mouse 0 0 00 gun 0 0 00 analog -32768 32767 12 -34
frame 6 port 7: pad 0000 pointer 0 0 0 mouse 0 0 04 gun 0 0 00 analog 0 0 0 0
LINES
n=$(grep -c '^\[core INFO\] frame' "$OUT/log")
[ "$n" -eq 7 ] || fail "$n frames with input, expected 7: $(cat "$OUT/log")"

# -- refused lines: the status is 2 and the message names the line
while IFS='|' read -r line message; do
  printf '%s\n' "$line" >"$OUT/bad"
  "$HOST" --core "$FAKE" --frames 1 --input "$OUT/bad" "$OUT/plain.txt" >"$OUT/log" 2>&1
  rc=$?
  [ "$rc" -eq 2 ] || fail "\"$line\": exit status $rc, expected 2"
  grep -qF "bad:1: $message" "$OUT/log" || fail "\"$line\": expected \"$message\" in: $(cat "$OUT/log")"
done <<'BAD'
0 0 pointer 10|expected X Y [BUTTONS]
0 0 pointer 10 40000|bad position
0 0 mouse 1 2 left+thumb|bad button
0 0 lightgun 1 2 3 4|expected X Y [BUTTONS]
0 0 analog 1 2 3|expected LX LY [RX RY]
0 0 analog 1 x|bad stick position
0 8 START|bad port
0 0 JUMP|bad button
x 0 START|bad frame range
0 0|expected FROM[-TO] PORT BUTTONS
BAD

# -- save memory: an empty file loads nothing and is written, a folder is
# refused (status 1) and left a folder
: >"$OUT/empty.srm"
"$HOST" --core "$FAKE" --frames 2 --sram "$OUT/empty.srm" "$OUT/plain.txt" >"$OUT/log" 2>&1 ||
  fail "an empty save memory file failed the run: $(cat "$OUT/log")"
[ "$(wc -c <"$OUT/empty.srm")" -eq 65536 ] || fail "the empty save memory file was not written"
mkdir "$OUT/folder.srm"
"$HOST" --core "$FAKE" --frames 2 --sram "$OUT/folder.srm" "$OUT/plain.txt" >"$OUT/log" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "a folder as save memory: exit status $rc, expected 1"
grep -q "cannot read save memory $OUT/folder.srm" "$OUT/log" || fail "no message for the folder: $(cat "$OUT/log")"
[ -d "$OUT/folder.srm" ] || fail "the folder is gone"

# -- an error the core logs while unloading (a backup RAM file it could not
# write) makes the status 1, even with the log quiet
echo error-at-unload >"$OUT/unload.txt"
"$HOST" --core "$FAKE" --quiet --frames 1 "$OUT/unload.txt" >"$OUT/log" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "an error at unload: exit status $rc, expected 1"
grep -q "the core logged 1 error while unloading" "$OUT/log" || fail "no message for the unload error: $(cat "$OUT/log")"

# -- a log line longer than any buffer arrives whole, with its line end
echo long-log >"$OUT/long.txt"
"$HOST" --core "$FAKE" --frames 1 "$OUT/long.txt" >"$OUT/log" 2>&1 || fail "the long log run failed"
len=$(grep '^\[core INFO\] long ' "$OUT/log" | grep ' end$' | awk '{ print length($0) }')
[ "$len" = $((12 + 5 + 3000 + 4)) ] || fail "the long line is $len characters: $(head -c 300 "$OUT/log")"
echo "ok: scripted input of every kind, refusals, save memory, unload errors and long lines"
