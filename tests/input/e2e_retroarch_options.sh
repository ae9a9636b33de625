#!/bin/sh
# RetroArch and the core's options and controller types, headless:
#  - the core declares its options and controller types (RetroArch's log),
#  - RetroArch's core-options file lists all 25 keys with their defaults,
#  - a value set in that file reaches the core (the border option changes
#    the picture size).
# Usage: e2e_retroarch_options.sh CORE CONTENT
set -u
CORE=$1; CONTENT=$2
. "$(dirname "$0")/../support/e2e_lib.sh" # fail, need_retroarch, retroarch_run, png_size
need_retroarch
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT

# run NAME OVERSCAN: one short run; leaves $OUT/NAME.log, .png and .opt
run() {
  printf 'vantrel_overscan = "%s"\n' "$2" >"$OUT/$1.opt"
  retroarch_run "$OUT/$1" "$OUT/$1.log" 30 "$OUT/$1.png" "$CORE" "$CONTENT" \
    'global_core_options = "true"' "core_options_path = \"$OUT/$1.opt\"" ||
    fail "retroarch exit status $? ($1)"
}

run plain disabled
run borders full

grep -q 'SET_CORE_OPTIONS_V2_INTL' "$OUT/plain.log" || fail "the core declared no options in version 2 form"
grep -q 'SET_CONTROLLER_INFO' "$OUT/plain.log" || fail "the core declared no controller types"

# Every key, with its default, in the options file RetroArch wrote back.
for kv in 'system_hw = "auto"' 'region_detect = "auto"' 'force_dtack = "enabled"' \
  'bios = "disabled"' 'bram = "per bios"' 'addr_error = "enabled"' 'lock_on = "disabled"' \
  'ym2413 = "auto"' 'ym2612 = "ostrel (ym2612)"' 'sound_output = "stereo"' \
  'psg_preamp = "150"' 'fm_preamp = "100"' 'audio_filter = "disabled"' 'lowpass_range = "60"' \
  'drelvin_ntsc_filter = "disabled"' 'lcd_filter = "disabled"' 'overscan = "disabled"' \
  'gg_extra = "disabled"' 'aspect_ratio = "auto"' 'render = "single field"' \
  'gun_cursor = "disabled"' 'gun_input = "lightgun"' 'invert_mouse = "disabled"' \
  'overclock = "100%"' 'no_sprite_limit = "disabled"'; do
  grep -qxF "vantrel_$kv" "$OUT/plain.opt" || fail "options file lacks vantrel_$kv"
done
[ "$(grep -c '^vantrel_' "$OUT/plain.opt")" -eq 25 ] || fail "options file does not hold 25 keys"
grep -qxF 'vantrel_overscan = "full"' "$OUT/borders.opt" || fail "the set value was not kept"

[ "$(png_size "$OUT/plain.png")" = "256x192" ] || fail "picture without borders is $(png_size "$OUT/plain.png")"
[ "$(png_size "$OUT/borders.png")" = "284x240" ] || fail "picture with borders is $(png_size "$OUT/borders.png")"
echo "PASS"
