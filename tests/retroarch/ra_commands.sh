# RetroArch in the background, driven over its command port. The caller
# sets CORE (the installed core), CONTENT and RA (the RetroArch folder the
# core was installed into); ra_pid is the running RetroArch's time limit
# process, PORT its command port. RA_RUNNING is the log text that tells
# start_commands the frames run (SET_GEOMETRY when not set).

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
    # frames are running; a program that never changes the picture's size
    # sets RA_RUNNING empty
    [ -n "${RA_RUNNING-SET_GEOMETRY}" ] && wait_log "$sc_dir" "${RA_RUNNING-SET_GEOMETRY}"
    grep -qF 'Failed to initialize the network command interface' "$sc_dir/log" || return 0
    kill "$ra_pid" 2>/dev/null
    finish
  done
  fail "no free UDP port for RetroArch's commands"
}
