#!/bin/sh
# Battery RAM through RetroArch: the program counts its runs in battery RAM;
# RetroArch writes the save memory to a .srm file at exit and hands it back
# at the next start, so the count in the file goes 0, then 1.
# Usage: e2e_retroarch_sram.sh CORE PROGRAM
set -u
CORE=$1; PROGRAM=$2
. "$(dirname "$0")/../support/e2e_lib.sh" # fail, need_retroarch, retroarch_run
need_retroarch
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT
cp "$PROGRAM" "$OUT/counter.bin"
for pass in 0 1; do
  retroarch_run "$OUT" "$OUT/log$pass" 60 "" "$CORE" "$OUT/counter.bin" ||
    fail "retroarch exit status $? (pass $pass)"
  [ -f "$OUT/counter.srm" ] || fail "no save file after pass $pass"
  got=$(od -An -tx1 -v "$OUT/counter.srm" | tr -d ' \n')
  want="ff42ff99ff0$pass"
  [ "$got" = "$want" ] || fail "save file after pass $pass holds $got, expected $want"
done
echo "PASS"
