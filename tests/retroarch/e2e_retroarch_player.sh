#!/bin/sh
# What a player meets in a headless RetroArch that knows the core from its
# info file (installed as in e2e_retroarch_states.sh). MODE is one of
#   patch    an IPS patch beside a copy of a Mega Drive program puts a small
#            program at its entry point, which writes "VANT" at 0xFF0100:
#            READ_CORE_MEMORY reads it there, as host-order words; without
#            the patch the same program leaves other bytes there
#   patchzip the same with the program in a zip archive beside the patch:
#            RetroArch patches the member, the core reads the unpatched one
#            from the archive
#   memory8  a Master System program writes 0x5A at 0xC100 and 0xA5 at
#            0xE101: both read back at 0xC100 and through the mirror at
#            0xE100; an address outside the RAM has no descriptor
#   memorycd a stand-in Mega CD BIOS writes "VANT" at 0xFF0100 and "WORD"
#            into Word RAM: both read back (host-order words), and PRG-RAM
#            answers at 0x80020000-0x8009FFFF
#   refusal  a saved state whose signature is damaged is loaded: the core's
#            refusal is shown again at the next frame, once, after
#            RetroArch's own message about the load (RetroArch logs what the
#            core shows with RETRO_MESSAGE_TARGET_ALL)
# Usage: e2e_retroarch_player.sh CMAKE BUILD_DIR MODE MD_PROGRAM MARK_BIN SMS_PROBE CD_STANDIN
set -u
CMAKE=$1; BUILD=$2; MODE=$3; PROGRAM=$4; MARK=$5; PROBE=$6; CD_STANDIN=$7
HERE=$(dirname "$0")
. "$HERE/../support/e2e_lib.sh" # fail, need_retroarch, retroarch_cfg
. "$HERE/ra_commands.sh"        # start, finish, wait_log, send, quit, start_commands
need_retroarch
command -v bash >/dev/null || fail "bash is not installed (it sends the UDP commands)"
command -v python3 >/dev/null || fail "python3 is not installed (it reads RetroArch's answers)"
OUT=$(mktemp -d)
ra_pid=""
trap '[ -n "$ra_pid" ] && kill "$ra_pid" 2>/dev/null && wait "$ra_pid"; rm -rf "$OUT"' EXIT

RA=$OUT/ra/home/.config/retroarch
RA_RUNNING="" # the memory reads wait for the frames themselves
"$CMAKE" --install "$BUILD" --prefix "$RA" >"$OUT/install.log" 2>&1 ||
  { cat "$OUT/install.log"; fail "cmake --install failed"; }
CORE=$RA/cores/vantrel_libretro.so
[ -f "$CORE" ] || fail "no core in $RA/cores"

# ask COMMAND: RetroArch's answer to COMMAND (empty when none came)
ask() {
  python3 "$HERE/ra_command.py" "$PORT" "$1" 0.5
}

# read_memory ADDRESS COUNT: the bytes RetroArch reads, "41 56 ..." in
# lower case, or its refusal ("-1 ...")
read_memory() {
  rm_reply=$(ask "READ_CORE_MEMORY $1 $2")
  [ -n "$rm_reply" ] || { rm_reply=$(ask "READ_CORE_MEMORY $1 $2"); }
  [ -n "$rm_reply" ] || fail "no answer to READ_CORE_MEMORY $1 $2"
  echo "${rm_reply#READ_CORE_MEMORY $1 }" | tr 'A-F' 'a-f'
}

# wait_memory ADDRESS COUNT BYTES: waits up to 10 s for BYTES at ADDRESS
wait_memory() {
  wm_n=0
  while :; do
    wm_got=$(read_memory "$1" "$2")
    [ "$wm_got" = "$3" ] && return 0
    wm_n=$((wm_n + 1))
    [ $wm_n -le 20 ] || fail "READ_CORE_MEMORY $1 $2 answers \"$wm_got\", not \"$3\""
    sleep 0.5
  done
}

# ips SOURCE OFFSET DATA OUT: an IPS patch writing the bytes of DATA at OFFSET
ips() {
  python3 - "$@" <<'PY'
import sys
offset, data = int(sys.argv[2]), open(sys.argv[3], "rb").read()
assert 0 < len(data) < 0x10000 and offset + len(data) < 0x1000000
patch = b"PATCH" + offset.to_bytes(3, "big") + len(data).to_bytes(2, "big") + data + b"EOF"
open(sys.argv[4], "wb").write(patch)
PY
}

case "$MODE" in
  patch | patchzip)
    mkdir -p "$OUT/plain" "$OUT/patched"
    cp "$PROGRAM" "$OUT/plain/game.bin"
    cp "$PROGRAM" "$OUT/patched/game.bin"
    if [ "$MODE" = patchzip ]; then
      for dir in plain patched; do
        python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z: z.write(sys.argv[2], "game.bin")' \
          "$OUT/$dir/game.zip" "$OUT/$dir/game.bin" || fail "could not write the archive"
        rm "$OUT/$dir/game.bin"
      done
    fi
    suffix=bin
    [ "$MODE" = patchzip ] && suffix=zip
    # the reset vector: the program's entry point
    set -- $(od -An -tu1 -j4 -N4 "$PROGRAM")
    entry=$(( ($1 << 24) | ($2 << 16) | ($3 << 8) | $4 ))
    [ "$entry" -ge 512 ] || fail "entry point $entry inside the vectors or the header"
    ips "$PROGRAM" "$entry" "$MARK" "$OUT/patched/game.ips" || fail "could not write the patch"

    CONTENT=$OUT/plain/game.$suffix
    start_commands "$OUT/control" "$RA/info"
    sleep 1
    plain=$(read_memory ff0100 4)
    case "$plain" in -1*) fail "no memory map: $plain" ;; esac
    [ "$plain" != "41 56 54 4e" ] || fail "the unpatched program already shows the mark"
    quit || fail "control run: RetroArch exit status $?"
    grep -F 'IPS' "$OUT/control/log" && fail "RetroArch patched the control run"

    CONTENT=$OUT/patched/game.$suffix
    start_commands "$OUT/run" "$RA/info"
    # "VANT" as the 68000 wrote it: each word's two bytes swapped in storage
    wait_memory ff0100 4 "41 56 54 4e"
    quit || fail "RetroArch exit status $?"
    grep -F 'IPS' "$OUT/run/log" || fail "RetroArch did not log the patch"
    unpatched=$OUT/patched/game.bin
    [ "$MODE" = patchzip ] && unpatched=$OUT/patched/game.zip#game.bin
    grep -F "Patched image: the cartridge tables use the checksums of $unpatched." "$OUT/run/log" ||
      fail "the core did not look up the unpatched file"
    # the save memory's file is named after the content, as with a file the core read
    [ -s "$OUT/run/game.srm" ] || fail "no game.srm in the save folder"
    echo "unpatched: $plain; patched: 41 56 54 4e"
    ;;
  memory8)
    mkdir -p "$OUT/game"
    cp "$PROBE" "$OUT/game/probe.sms"
    CONTENT=$OUT/game/probe.sms
    start_commands "$OUT/run" "$RA/info"
    wait_memory c100 2 "5a a5"
    wait_memory e100 2 "5a a5"
    outside=$(read_memory 8000 1)
    case "$outside" in -1*) ;; *) fail "0x8000 answered \"$outside\"" ;; esac
    quit || fail "RetroArch exit status $?"
    echo "0xC100: 5a a5, 0xE100: 5a a5, 0x8000: $outside"
    ;;
  memorycd)
    mkdir -p "$OUT/game"
    cp "$CD_STANDIN" "$OUT/game/standin.bin"
    CONTENT=$OUT/game/standin.bin
    start_commands "$OUT/run" "$RA/info"
    wait_memory ff0100 4 "41 56 54 4e"
    wait_memory 200000 4 "4f 57 44 52"
    for address in 80020000 8003ffff 80040000 8007ffff 80080000 8009ffff; do
      got=$(read_memory "$address" 1)
      case "$got" in -1*) fail "PRG-RAM at $address: $got" ;; esac
    done
    outside=$(read_memory 800a0000 1)
    case "$outside" in -1*) ;; *) fail "0x800A0000 answered \"$outside\"" ;; esac
    quit || fail "RetroArch exit status $?"
    grep -qF 'SET_MEMORY_MAPS' "$OUT/run/log" || fail "no memory map declared"
    echo "0xFF0100: 41 56 54 4e, 0x200000: 4f 57 44 52, PRG-RAM answers"
    ;;
  refusal)
    CONTENT=$PROGRAM
    name=$(basename "$CONTENT"); name=${name%.*}
    start_commands "$OUT/run" "$RA/info" 'savestate_file_compression = "false"' 'frontend_log_level = "0"'
    wait_log "$OUT/run" "[State]: Saving state \"$OUT/run/$name.state\"" SAVE_STATE
    sleep 1
    state=$OUT/run/$name.state
    # RetroArch's 16-byte header, then the core's signature
    offset=$(grep -abo 'VANTREL-QZ ' "$state" | head -n 1 | cut -d: -f1)
    [ -n "$offset" ] || fail "no core signature in the state file"
    printf 'XANTREL' | dd of="$state" bs=1 seek="$offset" conv=notrunc 2>/dev/null || fail "could not damage the state"
    wait_log "$OUT/run" "[State]: Loading state" LOAD_STATE
    sleep 1
    quit || fail "RetroArch exit status $?"
    sed -n '/Loading state/,$p' "$OUT/run/log" | grep -F -e '[State]' -e 'refused' -e 'SET_MESSAGE'
    grep -qF '[libretro ERROR] State refused: not a save state of this core.' "$OUT/run/log" ||
      fail "the core did not refuse the state"
    # RetroArch's own word on the load, then the core's message again
    ra_line=$(grep -n -F '[State]' "$OUT/run/log" | tail -n 1 | cut -d: -f1)
    core_line=$(grep -n -F '[Environ]: SET_MESSAGE_EXT: State refused: not a save state of this core.' "$OUT/run/log" |
      cut -d: -f1)
    [ -n "$core_line" ] || fail "the refusal was not shown again"
    [ "$(echo "$core_line" | wc -l)" -eq 1 ] || fail "the refusal was shown again more than once"
    [ "$core_line" -gt "$ra_line" ] || fail "RetroArch's message (line $ra_line) came after the core's ($core_line)"
    ;;
  *)
    fail "unknown mode $MODE"
    ;;
esac
echo "PASS"
