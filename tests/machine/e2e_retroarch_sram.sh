#!/bin/sh
# Battery RAM through RetroArch: the program counts its runs in battery RAM;
# RetroArch writes the save memory to a .srm file at exit and hands it back
# at the next start, so the count in the file goes 0, then 1.
# Usage: e2e_retroarch_sram.sh CORE PROGRAM
set -u
CORE=$1; PROGRAM=$2
fail() { echo "FAIL: $*"; exit 1; }
command -v retroarch >/dev/null || fail "retroarch is not installed"
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT
mkdir -p "$OUT/home"
cp "$PROGRAM" "$OUT/counter.bin"
cat >"$OUT/retroarch.cfg" <<CFG
video_driver = "null"
audio_driver = "null"
input_driver = "null"
menu_driver = "null"
video_vsync = "false"
audio_sync = "false"
gamemode_enable = "false"
config_save_on_exit = "false"
system_directory = "$OUT"
savefile_directory = "$OUT"
CFG
cd "$OUT"
for pass in 0 1; do
  HOME="$OUT/home" XDG_CONFIG_HOME="$OUT/home/.config" timeout 120 \
    dbus-run-session -- retroarch --config="$OUT/retroarch.cfg" -L "$CORE" "$OUT/counter.bin" \
    --max-frames=60 >"$OUT/log$pass" 2>&1 || fail "retroarch exit status $? (pass $pass)"
  [ -f "$OUT/counter.srm" ] || fail "no save file after pass $pass"
  got=$(od -An -tx1 -v "$OUT/counter.srm" | tr -d ' \n')
  want="ff42ff99ff0$pass"
  [ "$got" = "$want" ] || fail "save file after pass $pass holds $got, expected $want"
done
echo "PASS"
