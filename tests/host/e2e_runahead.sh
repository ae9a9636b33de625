#!/bin/sh
# Run-ahead as RetroArch's single instance drives it: each shown frame is
# one frame ahead of the kept one, so N shown frames end on the picture of a
# plain run of N + 1 frames (two ahead: N + 2), for every program given.
# A bad count is refused. Content named sms_*.bin runs as a Master System
# cartridge.
# Usage: e2e_runahead.sh HOST CONTENT...
set -u
HOST=$1; shift
. "$(dirname "$0")/../support/e2e_lib.sh"
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT

"$HOST" --runahead -1 "$1" >/dev/null 2>&1; [ $? -eq 2 ] || fail "--runahead -1: expected exit status 2"
for content in "$@"; do
  name=$(basename "$content")
  case $name in sms_*.bin) cp "$content" "$OUT/${name%.bin}.sms" && content=$OUT/${name%.bin}.sms ;; esac
  "$HOST" --frames 90 --quiet --png "$OUT/plain.png" "$content" >/dev/null 2>&1 || fail "$name: plain run"
  for n in 1 2; do
    "$HOST" --frames $((90 - n)) --runahead $n --quiet --png "$OUT/ahead.png" "$content" >"$OUT/log" 2>&1 ||
      { cat "$OUT/log"; fail "$name: run-ahead $n"; }
    cmp -s "$OUT/plain.png" "$OUT/ahead.png" || fail "$name: run-ahead $n does not show the frame ahead"
  done
done
echo "PASS"
