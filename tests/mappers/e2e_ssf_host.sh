#!/bin/sh
# The extended SSF program through vantrel-host --sram: the host sizes the
# save file at 512 KB right after load, the battery RAM goes to the file
# whole and comes back on the next run, and a user's file longer than the
# save memory keeps its tail.
HOST=$1 CONTENT=$2
. "$(dirname "$0")/../support/e2e_lib.sh"
OUT=$(mktemp -d /tmp/vantrel-ssf-XXXXXX) || fail "no scratch folder"
trap 'rm -rf "$OUT"' EXIT

"$HOST" --info --frames 10 --sram "$OUT/game.srm" "$CONTENT" >"$OUT/log" 2>&1 || fail "first run: $(cat "$OUT/log")"
grep -q "save RAM: 524288 bytes" "$OUT/log" || fail "save RAM not 512 KB at load: $(grep 'save RAM' "$OUT/log")"
[ "$(wc -c <"$OUT/game.srm")" -eq 524288 ] || fail "the save file is $(wc -c <"$OUT/game.srm") bytes, not 512 KB"
[ "$(file_byte "$OUT/game.srm" 0)" -eq 0 ] || fail "run count $(file_byte "$OUT/game.srm" 0) after the first run"
[ "$(file_byte "$OUT/game.srm" 65536)" -eq 83 ] || fail "no 'S' at battery 0x10000"
[ "$(file_byte "$OUT/game.srm" 524287)" -eq 69 ] || fail "no 'E' at battery 0x7FFFF"

"$HOST" --quiet --frames 10 --sram "$OUT/game.srm" "$CONTENT" >"$OUT/log" 2>&1 || fail "second run: $(cat "$OUT/log")"
[ "$(file_byte "$OUT/game.srm" 0)" -eq 1 ] || fail "run count $(file_byte "$OUT/game.srm" 0) after the second run"

# 100 KB of the user's own past the save memory
cp "$OUT/game.srm" "$OUT/long.srm"
yes vantrel | head -c 102400 >"$OUT/tail"
cat "$OUT/tail" >>"$OUT/long.srm"
"$HOST" --quiet --frames 10 --sram "$OUT/long.srm" "$CONTENT" >"$OUT/log" 2>&1 || fail "long run: $(cat "$OUT/log")"
[ "$(wc -c <"$OUT/long.srm")" -eq 626688 ] || fail "the long file is $(wc -c <"$OUT/long.srm") bytes after the run"
[ "$(file_byte "$OUT/long.srm" 0)" -eq 2 ] || fail "run count $(file_byte "$OUT/long.srm" 0) in the long file"
tail -c 102400 "$OUT/long.srm" | cmp -s - "$OUT/tail" || fail "the tail past the save memory changed"
echo "ok: the battery RAM travels with the save file"
