#!/bin/sh
# Compares two builds of the core byte for byte: every frame's picture, the
# whole sound and the state image after FRAMES frames with changing input,
# for each program and each case (FM engines, NTSC filter presets, a few
# picture and sound options).
#
#   sh tools/av-compare.sh BASE_BUILD_DIR NEW_BUILD_DIR [PROGRAM ...]
#
# A .bin program is taken as a Mega Drive one unless named sms_, gg_ or sg_. Without programs it runs the shared Mega Drive programs, the demo cartridge
# and the video test programs (Mega Drive and 8-bit) found in NEW_BUILD_DIR.
# FRAMES (default 600) and WORK (default a new temporary directory) may be
# set in the environment. Exits 1 on the first difference listing the files,
# 0 when every output matched.
set -u
if [ $# -lt 2 ]; then
  sed -n '2,13p' "$0"
  exit 2
fi
base=$1
new=$2
shift 2
frames=${FRAMES:-600}
here=$(cd "$(dirname "$0")/.." && pwd)
shared=${VANTREL_SHARED_DIR:-/work/shared}
work=${WORK:-$(mktemp -d /tmp/av-compare.XXXXXX)}
mkdir -p "$work/prog"

for b in "$base" "$new"; do
  if [ ! -x "$b/vantrel-host" ] || [ ! -f "$b/vantrel_libretro.so" ]; then
    echo "av-compare: no vantrel-host or core in $b" >&2
    exit 2
  fi
done

# Input that changes on both pads during the run.
cat >"$work/input.txt" <<'EOF'
20-40 0 START
60-140 0 RIGHT+A
150-220 0 LEFT+B+UP
230-232 0 START
240-330 0 DOWN+Y
300-400 1 RIGHT+B
340-420 0 X+L+R+A
430-431 0 SELECT
450-560 0 UP+RIGHT+B+A
570-590 0 START
EOF

# Programs: copy each under the extension its console is chosen by.
progs=""
add_prog() { # FILE NAME.EXT
  [ -f "$1" ] || { echo "av-compare: missing $1" >&2; return; }
  cp "$1" "$work/prog/$2"
  progs="$progs $work/prog/$2"
}
if [ $# -gt 0 ]; then
  for p in "$@"; do
    case "$p" in
      */sms_*.bin) add_prog "$p" "$(basename "$p" .bin).sms" ;;
      */gg_*.bin) add_prog "$p" "$(basename "$p" .bin).gg" ;;
      */sg_*.bin) add_prog "$p" "$(basename "$p" .bin).sg" ;;
      *.bin) add_prog "$p" "$(basename "$p" .bin).md" ;;
      *) add_prog "$p" "$(basename "$p")" ;;
    esac
  done
else
  for p in "$shared"/roms/md/*.bin; do
    add_prog "$p" "$(basename "$p" .bin).md"
  done
  add_prog "$new/demo.md" demo.md
  for p in md_planes md_window md_irq; do
    add_prog "$new/tests/video/$p.bin" "$p.md"
  done
  add_prog "$new/tests/video/sms_picture.bin" sms_picture.sms
  add_prog "$new/tests/video/gg_picture.bin" gg_picture.gg
  add_prog "$new/tests/video/sg_picture.bin" sg_picture.sg
fi

# Cases: one line each, options separated by spaces.
md_cases='default
vantrel_ym2612=ostrel_(asic_ym3438)
vantrel_ym2612=ostrel_(enhanced_ym3438)
vantrel_ym2612=nuked_(ym2612)
vantrel_ym2612=nuked_(ym3438)
vantrel_drelvin_ntsc_filter=composite
vantrel_drelvin_ntsc_filter=svideo
vantrel_drelvin_ntsc_filter=rgb
vantrel_drelvin_ntsc_filter=monochrome
vantrel_drelvin_ntsc_filter=composite vantrel_ym2612=nuked_(ym2612)
vantrel_no_sprite_limit=enabled vantrel_sound_output=mono
vantrel_audio_filter=low-pass vantrel_render=double_field'
sms_cases='default
vantrel_drelvin_ntsc_filter=composite
vantrel_drelvin_ntsc_filter=svideo
vantrel_drelvin_ntsc_filter=rgb
vantrel_drelvin_ntsc_filter=monochrome
vantrel_ym2413=enabled
vantrel_ym2413=enabled vantrel_drelvin_ntsc_filter=composite vantrel_audio_filter=low-pass
vantrel_no_sprite_limit=enabled vantrel_sound_output=mono'

run_one() { # BUILD OUTDIR PROGRAM CASE
  mkdir -p "$2"
  # Option values have "_" for their spaces.
  for o in $4; do
    [ "$o" = default ] && continue
    key=${o%%=*}
    val=$(echo "${o#*=}" | tr '_' ' ')
    printf '%s=%s\n' "$key" "$val"
  done >"$2/options.txt"
  "$1/vantrel-host" --quiet --core "$1/vantrel_libretro.so" --frames "$frames" \
    --options "$2/options.txt" --input "$work/input.txt" \
    --png "$2/f.png" --png-every 1 --wav "$2/a.wav" --save-state "$2/s.state" \
    "$3" >"$2.log" 2>&1
  echo $? >"$2/rc"
}

for p in $progs; do
  name=$(basename "$p")
  case "$name" in
    *.md) cases=$md_cases ;;
    *) cases=$sms_cases ;;
  esac
  echo "$cases" | while IFS= read -r c; do
    tag=$(echo "$c" | tr ' =()' '_..' | tr -s '_')
    a="$work/out/$name/$tag/base"
    b="$work/out/$name/$tag/new"
    run_one "$base" "$a" "$p" "$c" &
    run_one "$new" "$b" "$p" "$c" &
    wait
    if ! diff -r -q "$a" "$b" >"$work/diff.txt" 2>&1; then
      echo "DIFFER $name [$c]"
      sed 's/^/  /' "$work/diff.txt" | head -5
      echo 1 >"$work/failed"
    else
      n=$(ls "$b" | wc -l)
      echo "same   $name [$c] ($n files, exit $(cat "$b/rc"))"
      rm -rf "$a" "$b" "$a.log" "$b.log"
    fi
  done
done
if [ -f "$work/failed" ]; then
  echo "av-compare: outputs differ (kept under $work/out)"
  exit 1
fi
echo "av-compare: all outputs identical"
[ -z "${WORK:-}" ] && rm -rf "$work"
exit 0
