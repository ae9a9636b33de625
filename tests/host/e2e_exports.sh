#!/bin/sh
# The library's dynamic symbols are the 25 libretro entry points, all of
# them and nothing else (no data, no helper).
#   sh e2e_exports.sh NM LIBRARY
set -e
NM=$1
LIB=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cat >"$T/expected" <<'LIST'
T retro_api_version
T retro_cheat_reset
T retro_cheat_set
T retro_deinit
T retro_get_memory_data
T retro_get_memory_size
T retro_get_region
T retro_get_system_av_info
T retro_get_system_info
T retro_init
T retro_load_game
T retro_load_game_special
T retro_reset
T retro_run
T retro_serialize
T retro_serialize_size
T retro_set_audio_sample
T retro_set_audio_sample_batch
T retro_set_controller_port_device
T retro_set_environment
T retro_set_input_poll
T retro_set_input_state
T retro_set_video_refresh
T retro_unload_game
T retro_unserialize
LIST
"$NM" -D --defined-only "$LIB" | awk '{ print $(NF-1), $NF }' | sort >"$T/actual"
if ! cmp -s "$T/expected" "$T/actual"; then
  echo "exported symbols differ from the 25 entry points (- missing, + extra):"
  diff "$T/expected" "$T/actual" | sed -n 's/^< /- /p; s/^> /+ /p'
  exit 1
fi
echo "exports: the 25 entry points"
