# Shared helpers of the end-to-end scripts.
fail() { echo "FAIL: $*"; exit 1; }

# png_size FILE: prints "WxH" read from the PNG's header
png_size() {
  set -- $(od -An -tu1 -j16 -N8 "$1")
  [ $# -eq 8 ] || return 1
  echo "$(( ($1 << 24) | ($2 << 16) | ($3 << 8) | $4 ))x$(( ($5 << 24) | ($6 << 16) | ($7 << 8) | $8 ))"
}

# file_byte FILE OFFSET: prints the byte at OFFSET in decimal
file_byte() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }

# last_frame_size LOG: the "last frame WxH" reported by vantrel-host
last_frame_size() {
  sed -n 's/.*last frame \([0-9]*x[0-9]*\),.*/\1/p' "$1" | tail -n 1
}

# need_retroarch: fails unless RetroArch can run here
need_retroarch() {
  command -v retroarch >/dev/null || fail "retroarch is not installed"
  command -v dbus-run-session >/dev/null || fail "dbus-run-session is not installed"
}

# retroarch_cfg DIR [CFG_LINE...]: writes DIR/retroarch.cfg for a headless
# RetroArch that keeps every folder it uses in DIR, with the extra lines
retroarch_cfg() {
  ra_dir=$1
  shift
  mkdir -p "$ra_dir/home"
  {
    cat <<CFG
video_driver = "null"
audio_driver = "null"
input_driver = "null"
menu_driver = "null"
video_vsync = "false"
audio_sync = "false"
gamemode_enable = "false"
config_save_on_exit = "false"
system_directory = "$ra_dir"
savefile_directory = "$ra_dir"
savestate_directory = "$ra_dir"
screenshot_directory = "$ra_dir"
CFG
    for ra_line in "$@"; do echo "$ra_line"; done
  } >"$ra_dir/retroarch.cfg"
}

# retroarch_run DIR LOG FRAMES SHOT CORE CONTENT [CFG_LINE...]: one headless
# RetroArch run in DIR, which is also its home and every folder it uses; the
# screenshot of the last frame goes to SHOT (none when SHOT is empty), the
# log to LOG. Returns RetroArch's exit status.
retroarch_run() {
  ra_dir=$1 ra_log=$2 ra_frames=$3 ra_shot=$4 ra_core=$5 ra_content=$6
  shift 6
  retroarch_cfg "$ra_dir" "$@"
  if [ -n "$ra_shot" ]; then
    set -- --max-frames-ss --max-frames-ss-path="$ra_shot"
  else
    set --
  fi
  (cd "$ra_dir" && HOME="$ra_dir/home" XDG_CONFIG_HOME="$ra_dir/home/.config" timeout 300 \
    dbus-run-session -- retroarch --config="$ra_dir/retroarch.cfg" -L "$ra_core" "$ra_content" \
    --max-frames="$ra_frames" "$@" -v >"$ra_log" 2>&1)
}
