#!/bin/sh
# Bad content is refused with a clear message and the host exits 1, never
# crashes. Usage: e2e_refusals.sh HOST DEMO
set -u
HOST=$1; DEMO=$2
. "$(dirname "$0")/../support/e2e_lib.sh"
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT

refused() { # refused NAME MESSAGE CONTENT: refused with MESSAGE in the log and on screen
  "$HOST" --frames 2 "$3" >"$OUT/log" 2>&1
  rc=$?
  [ $rc -eq 1 ] || { cat "$OUT/log"; fail "$1: exit status $rc, expected 1"; }
  grep -q "the core refused" "$OUT/log" || { cat "$OUT/log"; fail "$1: no refusal"; }
  grep -q "\[core ERROR\] .*$2" "$OUT/log" || { cat "$OUT/log"; fail "$1: message '$2' not logged"; }
  grep -q "vantrel-host: message: .*$2" "$OUT/log" || { cat "$OUT/log"; fail "$1: message '$2' not shown"; }
  echo "ok: $1"
}

refused "missing file" "Unable to open file." "$OUT/none.bin"
: >"$OUT/empty.md"
refused "empty file" "Unable to read file." "$OUT/empty.md"
head -c 10485761 /dev/zero >"$OUT/big.bin"
refused "file over 10 MB" "File is too large." "$OUT/big.bin"
printf 'MDX!' >"$OUT/four.mdx"
refused "4-byte MDX" "MDX file too short" "$OUT/four.mdx"
printf 'X' >"$OUT/one.mdx"
refused "1-byte MDX" "MDX file too short" "$OUT/one.mdx"
long="$OUT/$(printf '%04200d' 0).bin"
refused "overlong path" "Content path too long" "$long"
printf 'FILE "missing.bin" BINARY\r\n\tTRACK 01 MODE1/2352\r\n' >"$OUT/GAME.CUE"
refused "cue sheet naming a missing file" "Cue sheet refused: cannot open $OUT/missing.bin" "$OUT/GAME.CUE"
printf '\t\tjunk\n' >"$OUT/junk.cue"
refused "junk cue sheet" "Cue sheet refused: line 1 cannot be read: junk" "$OUT/junk.cue"
printf 'SEGADISCSYSTEM  ' >"$OUT/disc.iso"
head -c 400000 /dev/zero >>"$OUT/disc.iso"
refused "disc without a Mega CD BIOS" "Unable to open CD BIOS: $OUT/bios_CD_U.bin." "$OUT/disc.iso"
mkdir "$OUT/dir.md"
refused "directory" "Unable to open file." "$OUT/dir.md"

# a save directory that cannot be used does not stop a cartridge
printf 'x' >"$OUT/notadir"
"$HOST" --frames 2 --save "$OUT/notadir" --system "$OUT/notadir" "$DEMO" >"$OUT/log" 2>&1 ||
  { cat "$OUT/log"; fail "unusable save directory stopped the cartridge"; }
echo "ok: unusable save and system directories"

# save memory from an empty file (nothing to load) or from a folder (refused,
# status 1): the core's save memory is never filled from no data
: >"$OUT/empty.srm"
"$HOST" --frames 2 --sram "$OUT/empty.srm" "$DEMO" >"$OUT/log" 2>&1 ||
  { cat "$OUT/log"; fail "an empty save memory file failed the run"; }
mkdir "$OUT/dir.srm"
"$HOST" --frames 2 --sram "$OUT/dir.srm" "$DEMO" >"$OUT/log" 2>&1
rc=$?
[ $rc -eq 1 ] || { cat "$OUT/log"; fail "a folder as save memory: exit status $rc, expected 1"; }
grep -q "cannot read save memory $OUT/dir.srm" "$OUT/log" || { cat "$OUT/log"; fail "no message for the folder"; }
echo "ok: save memory from an empty file and a folder"
echo "PASS"
