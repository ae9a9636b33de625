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
. "$(dirname "$0")/ra_commands.sh"       # start, finish, wait_log, send, quit, start_commands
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
