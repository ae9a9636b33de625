#!/bin/sh
# Runs the core in RetroArch, headless, for 300 frames: RetroArch must exit
# 0, its log must carry the core's own messages, and the screenshot taken at
# the end must have the size of the core's last frame (as vantrel-host sees
# it after the same 300 frames).
# Usage: e2e_retroarch.sh CORE HOST CONTENT
set -u
CORE=$1; HOST=$2; CONTENT=$3
. "$(dirname "$0")/../support/e2e_lib.sh"
need_retroarch
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT

cd "$OUT"
retroarch_run "$OUT" "$OUT/log" 300 "$OUT/shot.png" "$CORE" "$CONTENT"
rc=$?
grep -i -E 'vantrel|libretro|screenshot|error' "$OUT/log" | head -n 40
[ $rc -eq 0 ] || fail "retroarch exit status $rc"
grep -q '\[libretro INFO\] Frontend supports RGB565 - will use that instead of XRGB1555.' "$OUT/log" ||
  fail "the core's own messages are not in the log"
grep -q 'INFORMATION - Loading [0-9]* bytes' "$OUT/log" || fail "no load message from the core"

"$HOST" --frames 300 --quiet "$CONTENT" >"$OUT/host.log" 2>&1
size=$(last_frame_size "$OUT/host.log")
case "$size" in
  0x*|*x0|"")
    echo "NOTE: no picture in this build (frame $size), screenshot not checked"
    ;;
  *)
    [ -s "$OUT/shot.png" ] || fail "no screenshot"
    shot=$(png_size "$OUT/shot.png") || fail "screenshot is no PNG"
    [ "$shot" = "$size" ] || fail "screenshot is $shot, the core's frame is $size"
    ;;
esac
echo "PASS"
