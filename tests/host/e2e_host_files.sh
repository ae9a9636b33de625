#!/bin/sh
# The host's save files survive a write that fails part-way: with the file
# size limited, a 64 KB save memory file and a save state keep their old
# bytes, no partial file is left beside them, and the exit status says so.
HOST=$1 CONTENT=$2
. "$(dirname "$0")/../support/e2e_lib.sh"
OUT=$(mktemp -d /tmp/vantrel-files-XXXXXX) || fail "no scratch folder"
trap 'rm -rf "$OUT"' EXIT

# 64 KB of save memory with no 0xFF at its end: the core reports all of it
yes | head -c 65536 >"$OUT/game.srm"
cp "$OUT/game.srm" "$OUT/old.srm"

# without a limit both files are written in full and the status is 0
"$HOST" --quiet --frames 5 --sram "$OUT/game.srm" --save-state "$OUT/game.state" "$CONTENT" >"$OUT/log" 2>&1 ||
  fail "the run without a limit failed: $(cat "$OUT/log")"
[ "$(wc -c <"$OUT/game.srm")" -eq 65536 ] || fail "the save file is not 64 KB after a good run"
[ "$(wc -c <"$OUT/game.state")" -eq 1036288 ] || fail "the state is not 1036288 bytes after a good run"
cmp -s "$OUT/game.srm" "$OUT/old.srm" || fail "the save memory changed in a run that does not write it"
cp "$OUT/game.state" "$OUT/old.state"

# a later run at another frame, with files limited to 16 blocks
(ulimit -f 16 && exec "$HOST" --quiet --frames 9 --sram "$OUT/game.srm" --save-state "$OUT/game.state" \
  "$CONTENT") >"$OUT/log" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "exit status $rc after failed writes (expected 1): $(cat "$OUT/log")"
grep -q "cannot write $OUT/game.srm" "$OUT/log" || fail "no message for the save file: $(cat "$OUT/log")"
grep -q "cannot write $OUT/game.state" "$OUT/log" || fail "no message for the state: $(cat "$OUT/log")"
cmp -s "$OUT/game.srm" "$OUT/old.srm" || fail "the 64 KB save file did not survive the failed write"
cmp -s "$OUT/game.state" "$OUT/old.state" || fail "the state did not survive the failed write"
left=$(ls "$OUT" | grep -v -x -e game.srm -e old.srm -e game.state -e old.state -e log || true)
[ -z "$left" ] || fail "files left beside the targets: $left"
echo "ok: save files survive a failed write"
