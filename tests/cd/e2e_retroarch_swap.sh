#!/bin/sh
# Disc swapping in a headless RetroArch: an M3U playlist of two stand-in
# discs, each with its mark (1, 2) in the first byte of block 16, and the
# stand-in boot ROM whose sub-CPU program reads that block over and over
# and records each mark and each open tray ($FF) it sees in backup RAM.
# Over RetroArch's command port: DISK_EJECT_TOGGLE, DISK_NEXT,
# DISK_EJECT_TOGGLE. The backup-RAM file written at the end must hold the
# records 1, $FF, 2: the first disc read, the tray seen open, then the
# second disc read.
# Usage: e2e_retroarch_swap.sh CORE BOOT_ROM
set -u
CORE=$1; BOOT_ROM=$2
. "$(dirname "$0")/../support/e2e_lib.sh" # fail, need_retroarch, retroarch_cfg
need_retroarch
command -v bash >/dev/null || fail "bash is not installed (it sends the UDP commands)"
OUT=$(mktemp -d)
ra_pid=""
trap '[ -n "$ra_pid" ] && kill "$ra_pid" 2>/dev/null && wait "$ra_pid"; rm -rf "$OUT"' EXIT

RA=$OUT/ra
mkdir -p "$RA/discs"
cp "$BOOT_ROM" "$RA/bios_CD_U.bin" || fail "no boot ROM"
# disc MARK FILE: 40 blocks of 2048 bytes, the disc header in block 0
disc() {
  {
    printf 'SEGADISCSYSTEM  '; head -c 240 /dev/zero
    printf 'SEGA MEGA DRIVE '; head -c 112 /dev/zero
    printf 'GM 00-0000-00'; head -c 099 /dev/zero
    printf 'U'; head -c $((16 * 2048 - 0x1F1)) /dev/zero
    printf "\\$(printf '%03o' "$1")"; head -c $((24 * 2048 - 1)) /dev/zero
  } >"$2"
  [ "$(wc -c <"$2")" -eq 81920 ] || fail "disc image $2 has the wrong size"
}
disc 1 "$RA/discs/Game (Disc 1).iso"
disc 2 "$RA/discs/Game (Disc 2).iso"
printf '#EXTM3U\r\ndiscs/Game (Disc 1).iso\r\ndiscs/Game (Disc 2).iso\r\n' >"$RA/Game.m3u"

# wait_log TEXT: up to 20 s for TEXT in the log; fails when RetroArch ends first
wait_log() {
  wl_n=0
  while ! grep -qF -- "$1" "$RA/log"; do
    kill -0 "$ra_pid" 2>/dev/null || { tail -n 20 "$RA/log"; fail "RetroArch ended before logging: $1"; }
    wl_n=$((wl_n + 1))
    [ $wl_n -le 200 ] || { tail -n 20 "$RA/log"; fail "no \"$1\" in the log after 20 s"; }
    sleep 0.1
  done
}
send() {
  bash -c 'printf "%s" "$1" >"/dev/udp/127.0.0.1/$2"' send "$1" "$PORT" || fail "could not send $1"
}

for try in 1 2 3 4; do
  PORT=$((20000 + ($$ * 11 + try * 1019) % 40000))
  retroarch_cfg "$RA" 'network_cmd_enable = "true"' "network_cmd_port = \"$PORT\"" 'quit_press_twice = "false"'
  : >"$RA/log"
  (cd "$RA" && HOME="$RA/home" XDG_CONFIG_HOME="$RA/home/.config" exec timeout 60 \
    dbus-run-session -- retroarch --config="$RA/retroarch.cfg" -L "$CORE" "$RA/Game.m3u" -v >"$RA/log" 2>&1) &
  ra_pid=$!
  wait_log "bringing_up_command_interface_at_port $PORT"
  wait_log "INFORMATION - Loading 131072 bytes" # the boot ROM: the game starts
  grep -qF 'Failed to initialize the network command interface' "$RA/log" || break
  kill "$ra_pid" 2>/dev/null; wait "$ra_pid"; ra_pid=""
done
[ -n "$ra_pid" ] || fail "no free UDP port for RetroArch's commands"

sleep 2 # the first disc read
send DISK_EJECT_TOGGLE
sleep 1 # the open tray seen
send DISK_NEXT
sleep 0.5
send DISK_EJECT_TOGGLE
wait_log "Disc 2 of 2 in the drive"
sleep 2 # the second disc read
n=0
while kill -0 "$ra_pid" 2>/dev/null && [ $n -lt 200 ]; do
  [ $((n % 10)) -eq 0 ] && send QUIT
  n=$((n + 1))
  sleep 0.1
done
wait "$ra_pid" || fail "RetroArch exit status $?"
ra_pid=""

grep -i 'disk\|disc' "$RA/log"
[ -f "$RA/scd_U.brm" ] || { tail -n 30 "$RA/log"; fail "no backup-RAM file written"; }
records=$(od -An -tx1 -N4 "$RA/scd_U.brm" | tr -d ' \n')
[ "$records" = "0301ff02" ] || fail "backup RAM records $records, expected 03 01 ff 02 (disc 1, tray open, disc 2)"
echo "PASS"
