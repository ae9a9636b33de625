#!/bin/sh
# Save states, rewind and run-ahead in a headless RetroArch that knows the
# core from its info file. The core and the info file are installed with
# `cmake --install` into the RetroArch folder of a temporary home, and
# RetroArch is pointed at its cores/ and info/ folders. MODE is one of
#   commands   SAVE_STATE, then LOAD_STATE sent over UDP while it runs: the
#              log shows the state saved to and loaded from its file
#   rewind     rewind_enable: the rewind buffer is set up
#   runahead   run_ahead_enabled with one instance of the core
#   runahead2  run_ahead_enabled with a second instance (the core loads the
#              content twice)
#   combined   the commands with rewind and run-ahead's second instance on,
#              so the loaded state also reaches the second instance
# None of them may log "unavailable", a run-ahead warning or a state error.
# The same run with an empty info folder first shows RetroArch's refusal,
# so the checks are known to catch it.
# Usage: e2e_retroarch_states.sh CMAKE BUILD_DIR CONTENT MODE
set -u
CMAKE=$1; BUILD=$2; CONTENT=$3; MODE=$4
. "$(dirname "$0")/../support/e2e_lib.sh" # fail, need_retroarch, retroarch_cfg
need_retroarch
command -v bash >/dev/null || fail "bash is not installed (it sends the UDP commands)"
OUT=$(mktemp -d)
ra_pid=""
trap '[ -n "$ra_pid" ] && kill "$ra_pid" 2>/dev/null && wait "$ra_pid"; rm -rf "$OUT"' EXIT

RA=$OUT/run/home/.config/retroarch
"$CMAKE" --install "$BUILD" --prefix "$RA" >"$OUT/install.log" 2>&1 ||
  { cat "$OUT/install.log"; fail "cmake --install failed"; }
CORE=$RA/cores/vantrel_libretro.so
[ -f "$CORE" ] || fail "no core in $RA/cores"
[ -f "$RA/info/vantrel_libretro.info" ] || fail "no info file in $RA/info"
mkdir -p "$OUT/empty-info"
name=$(basename "$CONTENT"); name=${name%.*}

# start DIR INFO_DIR FRAMES [CFG_LINE...]: RetroArch in the background,
# logging to DIR/log; ra_pid is its time limit's process
start() {
  st_dir=$1 st_info=$2 st_frames=$3
  shift 3
  retroarch_cfg "$st_dir" "libretro_directory = \"$RA/cores\"" "libretro_info_path = \"$st_info\"" \
    'quit_press_twice = "false"' "$@"
  : >"$st_dir/log"
  # TMPDIR: the second instance is a copy of the core in a temporary
  # folder, the same one for every RetroArch unless told otherwise
  mkdir -p "$st_dir/tmp"
  (cd "$st_dir" && HOME="$st_dir/home" XDG_CONFIG_HOME="$st_dir/home/.config" TMPDIR="$st_dir/tmp" exec timeout 60 \
    dbus-run-session -- retroarch --config="$st_dir/retroarch.cfg" -L "$CORE" "$CONTENT" \
    --max-frames="$st_frames" -v >"$st_dir/log" 2>&1) &
  ra_pid=$!
}

# finish: waits for RetroArch to end and returns its exit status
finish() {
  wait "$ra_pid"
  fi_rc=$?
  ra_pid=""
  return $fi_rc
}

# wait_log DIR TEXT [COMMAND]: waits up to 20 s for TEXT in DIR/log,
# sending COMMAND first and again every second until it shows; fails when
# RetroArch ends or the time runs out first
wait_log() {
  wl_n=0
  while ! grep -qF -- "$2" "$1/log"; do
    kill -0 "$ra_pid" 2>/dev/null || { tail -n 20 "$1/log"; fail "RetroArch ended before logging: $2"; }
    [ $# -ge 3 ] && [ $((wl_n % 10)) -eq 0 ] && send "$3"
    wl_n=$((wl_n + 1))
    [ $wl_n -le 200 ] || { tail -n 20 "$1/log"; fail "no \"$2\" in the log after 20 s"; }
    sleep 0.1
  done
}

# send COMMAND: one UDP datagram to RetroArch's command port
send() {
  bash -c 'printf "%s" "$1" >"/dev/udp/127.0.0.1/$2"' send "$1" "$PORT" || fail "could not send $1"
}

# quit: sends QUIT every second until RetroArch ends (at most 20 s), then
# returns its exit status
quit() {
  qu_n=0
  while kill -0 "$ra_pid" 2>/dev/null && [ $qu_n -lt 200 ]; do
    [ $((qu_n % 10)) -eq 0 ] && bash -c 'printf QUIT >"/dev/udp/127.0.0.1/$1"' quit "$PORT" 2>/dev/null
    qu_n=$((qu_n + 1))
    sleep 0.1
  done
  finish
}

# start_commands DIR INFO_DIR [CFG_LINE...]: RetroArch with its command port
# open, running frames; another program holding the port makes it try the
# next one
start_commands() {
  sc_dir=$1 sc_info=$2
  shift 2
  for sc_try in 1 2 3 4; do
    PORT=$((20000 + ($$ * 7 + sc_try * 1013) % 40000))
    start "$sc_dir" "$sc_info" 1000000 'network_cmd_enable = "true"' "network_cmd_port = \"$PORT\"" "$@"
    wait_log "$sc_dir" "bringing_up_command_interface_at_port $PORT"
    wait_log "$sc_dir" "SET_GEOMETRY" # frames are running
    grep -qF 'Failed to initialize the network command interface' "$sc_dir/log" || return 0
    kill "$ra_pid" 2>/dev/null
    finish
  done
  fail "no free UDP port for RetroArch's commands"
}

# no_refusals DIR: nothing in DIR/log says states, rewind or run-ahead failed
no_refusals() {
  if grep -i -E 'unavailable|\[Run-Ahead\]|does not support save|\[ERROR\] \[State\]|failed to (save|load) state' "$1/log"; then
    fail "RetroArch refused or failed ($MODE)"
  fi
  grep -qF '[Core]: Unloading game' "$1/log" || { tail -n 20 "$1/log"; fail "RetroArch did not end cleanly"; }
}

# loads DIR: how often the core loaded the content
loads() {
  grep -c 'INFORMATION - Loading [0-9]* bytes' "$1/log"
}

RUN=$OUT/run CONTROL=$OUT/control
case "$MODE" in
  commands|combined)
    set --
    [ "$MODE" = combined ] && set -- 'rewind_enable = "true"' 'run_ahead_enabled = "true"' \
      'run_ahead_secondary_instance = "true"'
    start_commands "$CONTROL" "$OUT/empty-info" "$@"
    wait_log "$CONTROL" 'does not support save states' SAVE_STATE
    quit || fail "control run: RetroArch exit status $?"

    start_commands "$RUN" "$RA/info" "$@"
    wait_log "$RUN" "[State]: Saving state \"$RUN/$name.state\"" SAVE_STATE
    wait_log "$RUN" "[State]: Loading state \"$RUN/$name.state\"" LOAD_STATE
    quit || fail "RetroArch exit status $?"
    grep -F '[State]' "$RUN/log"
    no_refusals "$RUN"
    [ -s "$RUN/$name.state" ] || fail "no state file"
    if [ "$MODE" = combined ]; then
      grep -qF 'rewind buffer' "$RUN/log" || fail "no rewind buffer set up"
      [ "$(loads "$RUN")" -eq 2 ] || fail "the core loaded $(loads "$RUN") times, expected twice (second instance)"
    fi
    ;;
  rewind|runahead|runahead2)
    case "$MODE" in
      rewind) set -- 'rewind_enable = "true"' ;;
      runahead) set -- 'run_ahead_enabled = "true"' 'run_ahead_secondary_instance = "false"' ;;
      runahead2) set -- 'run_ahead_enabled = "true"' 'run_ahead_secondary_instance = "true"' ;;
    esac
    start "$CONTROL" "$OUT/empty-info" 60 "$@"
    finish || fail "control run: RetroArch exit status $?"
    grep -q 'unavailable because this core lacks' "$CONTROL/log" ||
      fail "without the info file RetroArch did not refuse ($MODE)"

    start "$RUN" "$RA/info" 600 "$@"
    finish || fail "RetroArch exit status $?"
    no_refusals "$RUN"
    case "$MODE" in
      rewind)
        grep -F 'rewind buffer' "$RUN/log" || fail "no rewind buffer set up"
        ;;
      runahead)
        [ "$(loads "$RUN")" -eq 1 ] || fail "the core loaded $(loads "$RUN") times, expected once"
        ;;
      runahead2)
        [ "$(loads "$RUN")" -eq 2 ] || fail "the core loaded $(loads "$RUN") times, expected twice (second instance)"
        ;;
    esac
    ;;
  *)
    fail "unknown mode $MODE"
    ;;
esac
echo "PASS"
