#!/bin/sh
# Discs as users name and keep them: GAME.CUE and Game.Chd boot as discs in
# vantrel-host and RetroArch with a stand-in BIOS in the system folder; a bare
# file name run from its own folder finds its BIOS and saves there; a content
# path of 300 characters loads; a damaged backup-RAM file ends up as .bak
# beside a freshly formatted one. A disc is told from a cartridge by the
# Mega CD's backup RAM written at unload.
# Usage: e2e_discs.sh HOST CORE|- MKCHD
set -u
HOST=$1; CORE=$2; MKCHD=$3
. "$(dirname "$0")/../support/e2e_lib.sh"
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT
for tool in genisoimage sox; do
  command -v $tool >/dev/null || fail "$tool is not installed (tools/install-deps.sh)"
done

# the disc: a data track with the disc header in its system area, and an
# audio track
D="$OUT/disc"; SYS="$OUT/system"; mkdir -p "$D/files" "$SYS"
{ printf 'SEGADISCSYSTEM  '; head -c 240 /dev/zero; printf 'SEGA MEGA DRIVE '; head -c 1776 /dev/zero; } >"$OUT/sysarea.bin"
echo disc >"$D/files/readme.txt"
genisoimage -quiet -G "$OUT/sysarea.bin" -o "$D/GAME.ISO" "$D/files" || fail "genisoimage failed"
sox -n -r 44100 -c 2 -b 16 "$D/Track 02.wav" synth 2 sine 440 || fail "sox failed"
printf 'FILE "GAME.ISO" BINARY\r\n\tTRACK 01 MODE1/2048\r\n\t\tINDEX 01 00:00:00\r\nFILE "Track 02.wav" WAVE\r\n\tTRACK 02 AUDIO\r\n\t\tPREGAP 00:02:00\r\n\t\tINDEX 01 00:00:00\r\n' >"$D/GAME.CUE"
# the two tracks as a CHD image (no pregap), the audio as big-endian samples
sox "$D/Track 02.wav" -t raw -e signed -b 16 -B "$OUT/track02.raw" || fail "sox failed"
"$MKCHD" -c cdfl "$D/Game.Chd" "MODE1:$D/GAME.ISO" "AUDIO:$OUT/track02.raw" >/dev/null || fail "mkchd failed"
# stand-in BIOS: reset vectors into a bra.s * loop
{ printf '\000\377\376\000\000\000\002\000'; head -c 504 /dev/zero; printf '\140\376'; head -c 130558 /dev/zero; } >"$SYS/bios_CD_U.bin"
[ "$(wc -c <"$SYS/bios_CD_U.bin")" -eq 131072 ] || fail "stand-in BIOS has the wrong size"

as_disc() { # as_disc NAME SAVE_DIR LOG: the run booted a disc and saved its backup RAM
  grep -q 'the core refused' "$3" && { cat "$3"; fail "$1: refused"; }
  grep -q 'INFORMATION - Loading 131072 bytes' "$3" || { cat "$3"; fail "$1: no CD BIOS read"; }
  [ "$(wc -c <"$2/scd_U.brm" 2>/dev/null)" = 8192 ] || { cat "$3"; fail "$1: no backup RAM in $2"; }
  echo "ok: $1"
}

for content in GAME.CUE Game.Chd; do
  S="$OUT/save-$content"; mkdir -p "$S"
  "$HOST" --frames 30 --system "$SYS" --save "$S" "$D/$content" >"$OUT/log" 2>&1 || { cat "$OUT/log"; fail "$content: host failed"; }
  as_disc "vantrel-host $content" "$S" "$OUT/log"
done

# without the BIOS the disc is refused, the message on screen
"$HOST" --frames 2 --system "$OUT" --save "$OUT" "$D/GAME.CUE" >"$OUT/log" 2>&1 && fail "no BIOS: not refused"
grep -q "vantrel-host: message: Unable to open CD BIOS: $OUT/bios_CD_U.bin." "$OUT/log" || { cat "$OUT/log"; fail "no BIOS: no message"; }
echo "ok: missing BIOS refused with a message"

# a bare file name run from its own folder: BIOS and saves in that folder
B="$OUT/bare"; mkdir -p "$B"
cp "$D/GAME.ISO" "$D/Track 02.wav" "$D/GAME.CUE" "$SYS/bios_CD_U.bin" "$B/"
(cd "$B" && "$HOST" --frames 30 GAME.CUE) >"$OUT/log" 2>&1 || { cat "$OUT/log"; fail "bare name: host failed"; }
grep -q 'Defaulting system directory to \.\.' "$OUT/log" || { cat "$OUT/log"; fail "bare name: not the current folder"; }
as_disc "bare file name from its own folder" "$B" "$OUT/log"

# a content path of 300 characters
L="$OUT"
while [ ${#L} -lt 230 ]; do L="$L/$(printf '%060d' 0 | tr 0 l)"; done
mkdir -p "$L"
cp "$D/GAME.ISO" "$D/Track 02.wav" "$L/"
name=$(printf '%0*d' $((300 - ${#L} - 5)) 0 | tr 0 n).cue
cp "$D/GAME.CUE" "$L/$name"
[ ${#L} -lt 300 ] && [ $(( ${#L} + 1 + ${#name} )) -eq 300 ] || fail "path is not 300 characters"
"$HOST" --frames 30 --system "$SYS" --save "$L" "$L/$name" >"$OUT/log" 2>&1 || { cat "$OUT/log"; fail "long path: host failed"; }
as_disc "300-character content path" "$L" "$OUT/log"

# a damaged backup-RAM file: kept as .bak beside a freshly formatted one
S="$OUT/damaged"; mkdir -p "$S"
head -c 4096 /dev/urandom >"$S/scd_U.brm"
cp "$S/scd_U.brm" "$OUT/old.brm"
"$HOST" --frames 30 --system "$SYS" --save "$S" "$D/GAME.CUE" >"$OUT/log" 2>&1 || { cat "$OUT/log"; fail "damaged backup RAM: host failed"; }
cmp -s "$S/scd_U.brm.bak" "$OUT/old.brm" || { cat "$OUT/log"; fail "damaged backup RAM not kept as .bak"; }
grep -q "kept as $S/scd_U.brm.bak" "$OUT/log" || { cat "$OUT/log"; fail "no message about the .bak"; }
[ "$(tail -c 16 "$S/scd_U.brm")" = "RAM_CARTRIDGE___" ] || fail "no freshly formatted backup RAM beside the .bak"
echo "ok: damaged backup RAM kept as .bak"

# RetroArch: the same discs by the same names (not in a cross build, CORE -)
[ "$CORE" = "-" ] && { echo "PASS"; exit 0; }
need_retroarch
for content in GAME.CUE Game.Chd; do
  R="$OUT/ra-$content"; mkdir -p "$R"
  cp "$SYS/bios_CD_U.bin" "$R/"
  retroarch_run "$R" "$R/log" 60 "" "$CORE" "$D/$content"
  rc=$?
  [ $rc -eq 0 ] || { tail -n 40 "$R/log"; fail "retroarch $content: exit status $rc"; }
  grep -q "\[libretro INFO\] INFORMATION - Loading 131072 bytes" "$R/log" || { tail -n 40 "$R/log"; fail "retroarch $content: the core did not read the CD BIOS"; }
  as_disc "retroarch $content" "$R" "$R/log"
done
echo "PASS"
