#!/bin/sh
# The extended SSF program through RetroArch: RetroArch sizes the save file
# from the core right after load (512 KB), writes the battery RAM at exit
# and hands it back at the next start, so the run count goes 0, then 1.
# Usage: e2e_retroarch_ssf.sh CORE PROGRAM
set -u
CORE=$1; PROGRAM=$2
. "$(dirname "$0")/../support/e2e_lib.sh" # fail, need_retroarch, retroarch_run
need_retroarch
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT
cp "$PROGRAM" "$OUT/ssf.bin"
for pass in 0 1; do
  retroarch_run "$OUT" "$OUT/log$pass" 60 "" "$CORE" "$OUT/ssf.bin" ||
    fail "retroarch exit status $? (pass $pass)"
  [ -f "$OUT/ssf.srm" ] || fail "no save file after pass $pass"
  [ "$(wc -c <"$OUT/ssf.srm")" -eq 524288 ] || fail "the save file is $(wc -c <"$OUT/ssf.srm") bytes (pass $pass)"
  [ "$(file_byte "$OUT/ssf.srm" 0)" -eq "$pass" ] || fail "run count $(file_byte "$OUT/ssf.srm" 0) after pass $pass"
  [ "$(file_byte "$OUT/ssf.srm" 65536)" -eq 83 ] || fail "no 'S' at battery 0x10000 (pass $pass)"
  [ "$(file_byte "$OUT/ssf.srm" 524287)" -eq 69 ] || fail "no 'E' at battery 0x7FFFF (pass $pass)"
done
echo "PASS"
