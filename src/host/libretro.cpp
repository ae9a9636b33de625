// The libretro entry points: lifecycle, content load, frame hand-over,
// output geometry and the host's memory areas.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libretro.h>
#include <streams/file_stream.h>
#include "host/libretro_host.h"
#include "host/fileio.h"
#include "core/system.h"
#include "core/genesis.h"
#include "core/loadrom.h"
#include "core/state.h"
#include "host/cheats.h"
#include "host/disk_control.h"
#include "video/vdp_ctrl.h"
#include "video/ntsc.h"
#include "sound/sound.h"
#include "input/input.h"
#include "cart/sram.h"
#include "cd/cdd.h"
#include "cart/sms_cart.h"
#include "core/speed.h"

#define LIBRARY_NAME "Vantrel"
#define LIBRARY_VERSION "v" VANTREL_VERSION
#define VALID_EXTENSIONS "mdx|md|smd|gen|bin|cue|iso|chd|m3u|sms|gg|sg"
// cartridges come from the host's memory, so that it can patch them; discs
// and their track files (and disc playlists) are read by the core
#define CARTRIDGE_EXTENSIONS "mdx|md|smd|gen|bin|sms|gg|sg"
#define SAMPLE_RATE 44100

// (aligned: its rows are copied to and from kept rows in 8-byte moves)
alignas(16) static u16 bitmap_data_[720 * 576];
frame_bitmap bitmap;

retro_environment_t environ_cb;
retro_video_refresh_t video_cb;
retro_audio_sample_batch_t audio_cb;
retro_input_poll_t input_poll_cb;
retro_input_state_t input_state_cb;
static retro_log_printf_t log_cb;

s32 vwidth;
s32 vheight;
double vaspect_ratio;
u8 is_running;
s32 overclock_delay;
u8 libretro_supports_bitmasks;
u8 fast_savestates;
u8 audio_hard_disable;
s16 soundbuffer[SOUND_BUFFER_PAIRS * 2];
char g_rom_dir[HOST_PATH_BYTES];
char g_rom_name[HOST_PATH_BYTES];
char *save_dir;
sms_ntsc_table *sms_ntsc;
md_ntsc_table *md_ntsc;
static bool game_loaded;     // between a successful load and its unload
static char last_error[512]; // the last error logged since a load or a state load began
// A refused state's message, shown again at the next frame: the host's own
// message about the load comes after the refusal and would hide it.
static char repeat_refusal[512];

bool host_log_available(void) { return log_cb != nullptr; }

void host_log(int level, const char *fmt, ...) {
  // room for the longest message: its text and two whole paths; one longer
  // still is cut but keeps its line end
  char line[2 * HOST_PATH_BYTES + 256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  size_t f = strlen(fmt);
  if (n >= (int)sizeof(line) && f && fmt[f - 1] == '\n') line[sizeof(line) - 2] = '\n';
  if (level == LOG_ERROR) {
    size_t n = strnlen(line, sizeof(last_error) - 1);
    memcpy(last_error, line, n);
    last_error[n] = 0;
  }
  if (log_cb) log_cb(level == LOG_ERROR ? RETRO_LOG_ERROR : RETRO_LOG_INFO, "%s", line);
}

// On screen through the host's message call; with to_log also into the
// host's log (the core's own log line was written when the error was found).
static void show_message(const char *text, bool to_log) {
  if (!environ_cb) return;
  unsigned version = 0;
  if (environ_cb(RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION, &version) && version >= 1) {
    struct retro_message_ext msg = {text,
                                    5000,
                                    3,
                                    RETRO_LOG_ERROR,
                                    to_log ? RETRO_MESSAGE_TARGET_ALL : RETRO_MESSAGE_TARGET_OSD,
                                    RETRO_MESSAGE_TYPE_NOTIFICATION,
                                    -1};
    if (environ_cb(RETRO_ENVIRONMENT_SET_MESSAGE_EXT, &msg)) return;
  }
  struct retro_message msg = {text, 300};
  environ_cb(RETRO_ENVIRONMENT_SET_MESSAGE, &msg);
}

// Shows the user why a load or a state load was refused: the last error it
// logged (the fallback, logged now, when there was none); with repeat, again
// at the next frame.
static void show_refusal(const char *fallback, bool repeat) {
  if (!last_error[0]) host_log(LOG_ERROR, "%s\n", fallback);
  char text[sizeof(last_error)];
  memcpy(text, last_error, sizeof(text));
  text[strcspn(text, "\r\n")] = 0;
  last_error[0] = 0;
  show_message(text, false);
  if (repeat) memcpy(repeat_refusal, text, sizeof(repeat_refusal));
}

// The filter tables of the last game are kept aside for the next load:
// they hold only what their preset gives, and building them costs more than
// the load itself.
static sms_ntsc_table *spare_sms_ntsc;
static md_ntsc_table *spare_md_ntsc;
static int spare_ntsc_preset = -1;

static void ntsc_spare_free(void) {
  free(spare_sms_ntsc);
  free(spare_md_ntsc);
  spare_sms_ntsc = nullptr;
  spare_md_ntsc = nullptr;
  spare_ntsc_preset = -1;
}

static void ntsc_tables_release(void) {
  if (sms_ntsc && md_ntsc) {
    ntsc_spare_free();
    spare_sms_ntsc = sms_ntsc;
    spare_md_ntsc = md_ntsc;
    spare_ntsc_preset = ntsc_tables_preset;
  } else {
    free(sms_ntsc);
    free(md_ntsc);
  }
  sms_ntsc = nullptr;
  md_ntsc = nullptr;
  ntsc_tables_preset = -1;
}

// the tables kept aside, else new ones; false when out of memory
static bool ntsc_tables_take(void) {
  ntsc_tables_release();
  sms_ntsc = spare_sms_ntsc;
  md_ntsc = spare_md_ntsc;
  ntsc_tables_preset = spare_ntsc_preset;
  spare_sms_ntsc = nullptr;
  spare_md_ntsc = nullptr;
  spare_ntsc_preset = -1;
  if (sms_ntsc && md_ntsc) return true;
  sms_ntsc = (sms_ntsc_table *)calloc(1, SMS_NTSC_TABLE_BYTES);
  md_ntsc = (md_ntsc_table *)calloc(1, MD_NTSC_TABLE_BYTES);
  return sms_ntsc && md_ntsc;
}

/* entry points */

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t cb) {
  environ_cb = cb;
  if (!cb) return;
  options_declare(cb);
  controllers_declare(cb);
  disk_control_declare(cb);

  struct retro_vfs_interface_info vfs_info = {1, nullptr};
  if (cb(RETRO_ENVIRONMENT_GET_VFS_INTERFACE, &vfs_info)) filestream_vfs_init(&vfs_info);

  // the host keeps the image until the core is closed
  static const struct retro_system_content_info_override overrides[] = {{CARTRIDGE_EXTENSIONS, false, true},
                                                                        {nullptr, false, false}};
  cb(RETRO_ENVIRONMENT_SET_CONTENT_INFO_OVERRIDE, (void *)overrides);
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { video_cb = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { audio_cb = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { input_poll_cb = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { input_state_cb = cb; }

RETRO_API void retro_init(void) {
  if (!environ_cb) return;
  unsigned level = 1;
  environ_cb(RETRO_ENVIRONMENT_SET_PERFORMANCE_LEVEL, &level);

  struct retro_log_callback logging;
  log_cb = environ_cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) ? logging.log : nullptr;

  if (environ_cb(RETRO_ENVIRONMENT_GET_INPUT_BITMASKS, nullptr)) libretro_supports_bitmasks = 1;

  level = 7;
  environ_cb(RETRO_ENVIRONMENT_SET_PERFORMANCE_LEVEL, &level);

  uint64_t quirks = RETRO_SERIALIZATION_QUIRK_PLATFORM_DEPENDENT;
  environ_cb(RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS, &quirks);
}

// Closes the disc's track files, decoders and CHD reader. On other consoles
// the drive's record holds cartridge data and is left alone.
static void release_disc(void) {
  if (system_hw == HW_MEGA_CD) cdd_unload();
}

RETRO_API void retro_deinit(void) {
  release_disc();
  ntsc_tables_release();
  ntsc_spare_free();
  libretro_supports_bitmasks = 0;
}

RETRO_API void retro_get_system_info(struct retro_system_info *info) {
  memset(info, 0, sizeof(*info));
  info->library_name = LIBRARY_NAME;
  info->library_version = LIBRARY_VERSION;
  info->valid_extensions = VALID_EXTENSIONS;
  info->need_fullpath = true;
  info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(struct retro_system_av_info *info) {
  const frame_viewport &vp = bitmap.viewport;
  unsigned max_w, max_h;
  if (is_68k_machine()) {
    int w = 2 * (vp.border_x + 160);
    max_w = config.ntsc_filter ? ((w - 3) / 4 + 1) * 8 : w;
    max_h =
        config.interlace_double ? 480 + 96 * vdp_pal * (config.borders & 1) : 240 + 48 * vdp_pal * (config.borders & 1);
  } else {
    int w = 2 * (vp.border_x + 128);
    max_w = config.ntsc_filter ? (w / 3 + 1) * 7 : w;
    max_h = 240 + 48 * vdp_pal * (config.borders & 1);
  }
  info->geometry.base_width = vwidth;
  info->geometry.base_height = vp.active_h + 2 * vp.border_y;
  info->geometry.max_width = max_w;
  info->geometry.max_height = max_h;
  info->geometry.aspect_ratio = (float)vaspect_ratio;
  double lines = lines_per_frame ? lines_per_frame : (vdp_pal ? 313 : 262);
  info->timing.fps = ((double)(u32)system_clock / lines) * (1.0 / MCLK_PER_LINE);
  info->timing.sample_rate = SAMPLE_RATE;
}

bool update_viewport(void) {
  const frame_viewport &vp = bitmap.viewport;
  s32 old_w = vwidth, old_h = vheight;
  double old_ar = vaspect_ratio;

  vwidth = vp.active_w + 2 * vp.border_x;
  vheight = vp.active_h + 2 * vp.border_y;

  if (config.aspect_mode == 0 && (system_hw == HW_GAME_GEAR || system_hw == HW_GAME_GEAR_MS) && config.borders == 0 &&
      config.gg_extended_screen == 0) {
    vaspect_ratio = ((double)vwidth / (double)vheight) * 1.2;
  } else {
    double pixel_clock = (double)(u32)system_clock / (vp.active_w == 320 ? 8.0 : 10.0);
    double reference =
        (config.aspect_mode == 2 || (config.aspect_mode == 0 && vdp_pal)) ? 14750000.0 : 12272727.272727273;
    double h = vheight ? 2.0 * vheight : 1.0;
    vaspect_ratio = pixel_clock > 0.0 ? (reference / pixel_clock) * ((double)vwidth / h) : 4.0 / 3.0;
  }

  if (config.ntsc_filter) {
    if (reg[12] & VDP_R12_H40)
      vwidth = ((vwidth - 3) / 4 + 1) * 8;
    else
      vwidth = (vwidth / 3 + 1) * 7;
  }
  if (config.interlace_double && interlaced) vheight *= 2;

  if (vwidth != old_w || vheight != old_h) return true;
  return vaspect_ratio != old_ar;
}

RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device);

// ---------------------------------------------------------------------------
// Run-ahead's shortcut.

enum { AHEAD_NONE, AHEAD_SAVED, AHEAD_RAN, AHEAD_PUT_OFF };
enum { AHEAD_QUERIES_MAX = 256 };

struct input_query {
  u8 port, device, index;
  u16 id; // up to the joypad's bit mask (256)
  int16_t answer;
};

static struct {
  u8 phase;
  bool logging, overflow;
  bool video, hard; // how the logged run was asked for
  int pairs;        // the sound pairs it handed over
  int queries;
  input_query log[AHEAD_QUERIES_MAX];
} ahead;
static bool poll_made; // the shortcut's check polled for this frame
u32 ahead_frames_known;

int16_t host_input(unsigned port, unsigned device, unsigned index, unsigned id) {
  int16_t v = input_state_cb(port, device, index, id);
  if (ahead.logging) {
    if (ahead.queries < AHEAD_QUERIES_MAX && port < 256 && device < 256 && index < 256 && id < 0x10000)
      ahead.log[ahead.queries++] = {(u8)port, (u8)device, (u8)index, (u16)id, v};
    else
      ahead.overflow = true;
  }
  return v;
}

bool host_poll_due(void) {
  if (!poll_made) return true;
  poll_made = false;
  return false;
}

void ahead_settle(void) {
  if (ahead.phase == AHEAD_PUT_OFF) {
    const u8 fast = fast_savestates;
    fast_savestates = 1;
    if (state_load_kept() > 0) {
      restore_sound_buffer();
      update_overclock();
    }
    fast_savestates = fast;
  }
  ahead.phase = AHEAD_NONE;
  ahead.logging = false;
}

// Whether the machine already holds this run's result: a put-off load, the
// run asked for no more than the logged one gave, and the host answers
// every query of the logged run alike (the queries follow from the machine
// and the answers before them, so the run would make the same ones).
static bool ahead_known(bool updated, bool video, bool hard) {
  if (ahead.phase != AHEAD_PUT_OFF || speed.plain || updated || hard != ahead.hard || (video && !ahead.video))
    return false;
  if (input_poll_cb) input_poll_cb();
  poll_made = true;
  if (input_state_cb)
    for (int i = 0; i < ahead.queries; i++) {
      const input_query &q = ahead.log[i];
      if (input_state_cb(q.port, q.device, q.index, q.id) != q.answer) return false;
    }
  if (!state_kept_ram_untouched()) return false;
  state_restore_ahead_ram();
  poll_made = false;
  ahead.phase = AHEAD_NONE;
  ahead_frames_known++;
  return true;
}

// Without content (before a load, after a refused one, after an unload) the
// machine is not built: the frame, reset, state and cheat entry points do
// nothing or refuse, and the host sees no save memory.
RETRO_API void retro_reset(void) {
  if (!game_loaded) return;
  ahead_settle();
  overclock_delay = OVERCLOCK_DELAY_FRAMES;
  update_overclock();
  gen_reset(0);
}

RETRO_API void retro_run(void) {
  if (!game_loaded) return;
  is_running = 1;
  if (repeat_refusal[0]) {
    // into the log too: it shows when the player saw it
    show_message(repeat_refusal, true);
    repeat_refusal[0] = 0;
  }
  bool updated = false;
  if (!environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated)) updated = false;
  int av = -1;
  const bool av_known = environ_cb(RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, &av);
  const int skip = av_known && !(av & 1) ? 1 : 0;
  const u8 hard = av_known && (av & 8) ? 1 : 0;

  if (ahead_known(updated, !skip, hard)) {
    // the machine ran this frame from the same state with the same input
    video_cb(bitmap.pixels, vwidth, vheight, 1440);
    memory_maps_refresh();
    audio_cb(soundbuffer, ahead.pairs);
    return;
  }
  const u8 phase = ahead.phase;
  ahead_settle();
  if (phase == AHEAD_SAVED && !updated) {
    ahead.phase = AHEAD_RAN;
    ahead.logging = true;
    ahead.overflow = false;
    ahead.queries = 0;
    ahead.video = !skip;
    ahead.hard = hard;
  }

  if (overclock_delay && --overclock_delay == 0) update_overclock();
  if (updated) check_variables(false);

  if (!av_known) {
    audio_hard_disable = 0;
  } else if (hard != audio_hard_disable) {
    audio_hard_disable = hard;
    sound_update_fm_function_pointers();
  }

  if (system_hw == HW_MEGA_CD)
    system_frame_scd(skip);
  else if (is_68k_machine())
    system_frame_gen(skip);
  else
    system_frame_sms(skip);

  frame_viewport &vp = bitmap.viewport;
  if (vp.change_flags & (VIEW_GEOMETRY | VIEW_AV_INFO)) {
    bool changed = update_viewport();
    vp.change_flags &= ~VIEW_GEOMETRY;
    if (vp.change_flags & VIEW_AV_INFO) {
      vp.change_flags &= ~VIEW_AV_INFO;
      struct retro_system_av_info info;
      retro_get_system_av_info(&info);
      environ_cb(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &info);
    } else if (changed) {
      struct retro_system_av_info info;
      retro_get_system_av_info(&info);
      environ_cb(RETRO_ENVIRONMENT_SET_GEOMETRY, &info.geometry);
    }
  }

  if (config.gun_crosshair) {
    int first = -1, second = -1;
    if (input.port_kind[0] == PORT_LIGHT_PHASER)
      first = 0;
    else if (input.device_kind[4] == DEV_LIGHT_GUN)
      first = 4;
    if (input.port_kind[1] == PORT_LIGHT_PHASER)
      second = 4;
    else if (input.device_kind[5] == DEV_LIGHT_GUN)
      second = 5;
    if (first >= 0) draw_cursor(input.analog_xy[first][0], input.analog_xy[first][1], 0x001F);
    if (second >= 0) draw_cursor(input.analog_xy[second][0], input.analog_xy[second][1], 0xF800);
  }

  video_cb(bitmap.pixels, vwidth, vheight, 1440);
  memory_maps_refresh();

  int pairs = audio_update(soundbuffer);
  if (pairs < 0) pairs = 0;
  if (pairs > SOUND_BUFFER_PAIRS) pairs = SOUND_BUFFER_PAIRS;
  audio_cb(soundbuffer, pairs);
  if (ahead.logging) {
    ahead.logging = false;
    ahead.pairs = pairs;
    if (ahead.overflow) ahead.phase = AHEAD_NONE;
  }
}

RETRO_API size_t retro_serialize_size(void) { return STATE_SIZE; }

static void read_fast_savestates(void) {
  int av = 0;
  fast_savestates = environ_cb && environ_cb(RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, &av) && (av & 4) ? 1 : 0;
}

RETRO_API bool retro_serialize(void *data, size_t size) {
  ahead_settle();
  read_fast_savestates();
  if (!game_loaded || size != STATE_SIZE || !data) return false;
  const bool keep = fast_savestates && !speed.plain;
  if ((keep ? state_save_kept((unsigned char *)data) : state_save((unsigned char *)data)) <= 0) return false;
  if (fast_savestates) save_sound_buffer();
  if (keep) ahead.phase = AHEAD_SAVED;
  return true;
}

RETRO_API bool retro_unserialize(const void *data, size_t size) {
  const bool ran = ahead.phase == AHEAD_RAN;
  ahead_settle();
  read_fast_savestates();
  last_error[0] = 0;
  if (!game_loaded) return false;
  if (ran && fast_savestates && !speed.plain && data && size == STATE_SIZE &&
      state_is_kept((const unsigned char *)data)) {
    // the image of the last save (its RAM is checked before the next run),
    // and the machine ran one frame from it: the load waits for that run
    state_show_ram((const unsigned char *)data);
    ahead.phase = AHEAD_PUT_OFF;
    repeat_refusal[0] = 0;
    return true;
  }
  if (data && size != STATE_SIZE)
    host_log(LOG_ERROR, "State refused: %zu bytes, %u expected.\n", size, (unsigned)STATE_SIZE);
  if (size != STATE_SIZE || !data || !state_load((unsigned char *)data)) {
    show_refusal("Save state refused.", true);
    return false;
  }
  repeat_refusal[0] = 0;
  if (fast_savestates) restore_sound_buffer();
  update_overclock();
  return true;
}

RETRO_API void retro_cheat_reset(void) {
  ahead_settle();
  cheat_reset();
}
RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char *code) {
  ahead_settle();
  if (game_loaded) cheat_set(index, enabled, code);
}

// Splits the content path into its directory and its base name without the
// extension. A path without a folder names a file in the current folder. A
// path that does not fit the buffers is refused.
bool split_content_path(const char *path) {
  g_rom_dir[0] = g_rom_name[0] = 0;
  size_t len = strlen(path);
  if (len >= sizeof(g_rom_dir)) {
    host_log(LOG_ERROR, "Content path too long (%u characters, at most %u).\n", (unsigned)len,
             (unsigned)sizeof(g_rom_dir) - 1);
    return false;
  }
  const char *sep = strrchr(path, '/');
  if (!sep) sep = strrchr(path, '\\');
  const char *name = sep ? sep + 1 : path;
  if (!sep)
    strcpy(g_rom_dir, ".");
  else if (sep == path)
    strcpy(g_rom_dir, "/");
  else {
    memcpy(g_rom_dir, path, sep - path);
    g_rom_dir[sep - path] = 0;
  }
  strcpy(g_rom_name, name);
  char *dot = strrchr(g_rom_name, '.');
  if (dot) *dot = 0;
  return true;
}

static void config_defaults(void) {
  config.fm_precise_steps = 1;
  config.audio_filter = 0;
  config.psg_precise_steps = 1;
  config.fm_chip_variant = 0;
  config.sms_fm_unit = 2;
  config.fm_cycle_exact = 0;
  config.mono_output = 0;
  config.psg_preamp = 150;
  config.fm_preamp = 100;
  config.lowpass_range = 0x7FFF;
  config.eq_low_freq = 880;
  config.eq_high_freq = 5000;
  config.eq_low_gain = 100;
  config.eq_mid_gain = 100;
  config.eq_high_gain = 100;
  config.forced_system = 0;
  config.forced_region = 0;
  config.forced_master_clock = 0;
  config.forced_video_timing = 0;
  config.force_dtack = 0;
  config.address_errors = 1;
  config.bios_flags = 0;
  config.lock_on_device = 0;
  config.borders = 0;
  config.aspect_mode = 0;
  config.ntsc_filter = 0;
  config.lcd_ghosting = 0;
  config.gg_extended_screen = 0;
  config.interlace_double = 0;
  for (int i = 0; i < 8; i++) config.pads[i].pad_kind = PAD_KIND_AUTO;
  config.cpu_speed_percent = 100;
  config.no_sprite_limit = 0;
  input.port_kind[0] = PORT_GAMEPAD;
  input.port_kind[1] = PORT_GAMEPAD;
}

static void log_file_locations(void) {
  if (!host_log_available()) return;
  host_log(LOG_INFO, "Mega CD BIOS (Europe) expected at %s\n", CD_BIOS_EU);
  host_log(LOG_INFO, "Mega CD BIOS (USA) expected at %s\n", CD_BIOS_US);
  host_log(LOG_INFO, "Mega CD BIOS (Japan) expected at %s\n", CD_BIOS_JP);
  host_log(LOG_INFO, "Mega Drive boot ROM expected at %s\n", MD_BIOS);
  host_log(LOG_INFO, "Master System BIOS (Europe) expected at %s\n", MS_BIOS_EU);
  host_log(LOG_INFO, "Master System BIOS (USA) expected at %s\n", MS_BIOS_US);
  host_log(LOG_INFO, "Master System BIOS (Japan) expected at %s\n", MS_BIOS_JP);
  host_log(LOG_INFO, "Game Gear BIOS expected at %s\n", GG_BIOS);
  host_log(LOG_INFO, "Backup RAM (Europe) expected at %s\n", CD_BRAM_EU);
  host_log(LOG_INFO, "Backup RAM (USA) expected at %s\n", CD_BRAM_US);
  host_log(LOG_INFO, "Backup RAM (Japan) expected at %s\n", CD_BRAM_JP);
  host_log(LOG_INFO, "RAM cartridge expected at %s\n", CART_BRAM);
  host_log(LOG_INFO, "Sonic & Knuckles ROM expected at %s\n", SK_ROM);
  host_log(LOG_INFO, "Sonic & Knuckles upper ROM expected at %s\n", SK_UPMEM);
  host_log(LOG_INFO, "Game Genie ROM expected at %s\n", GG_ROM);
  host_log(LOG_INFO, "Action Replay ROM expected at %s\n", AR_ROM);
}

static void load_boot_rom(void) {
  if (!(config.bios_flags & 1) || (system_bios & BIOS_MD_TMSS)) return;
  memset(boot_rom, 0xFF, sizeof(boot_rom));
  if (load_archive(MD_BIOS, boot_rom, sizeof(boot_rom), nullptr) > 0) {
    if (!memcmp(boot_rom + 0x120, "GENESIS OS", 10)) system_bios |= BIOS_MD_TMSS;
    swap_byte_pairs(boot_rom, sizeof(boot_rom));
  }
}

// A path the core can open itself; null for none (or one inside an archive).
static const char *readable_path(const char *path) {
  if (!path || !*path) return nullptr;
  RFILE *fd = filestream_open(path, RETRO_VFS_FILE_ACCESS_READ, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  if (!fd) return nullptr;
  filestream_close(fd);
  return path;
}

// The content's folder and base name, for its companion files and saves: the
// host's own when it gives them (content from an archive is named after the
// archive), else from the path.
static bool name_content(const char *path, const struct retro_game_info_ext *ext) {
  if (ext && ext->dir && ext->name) {
    size_t dir_len = strlen(ext->dir), name_len = strlen(ext->name);
    if (dir_len >= sizeof(g_rom_dir) || name_len >= sizeof(g_rom_name)) {
      host_log(LOG_ERROR, "Content path too long (%u characters, at most %u).\n", (unsigned)(dir_len + name_len + 1),
               (unsigned)sizeof(g_rom_dir) - 1);
      return false;
    }
    memcpy(g_rom_dir, dir_len ? ext->dir : ".", dir_len ? dir_len + 1 : 2);
    memcpy(g_rom_name, ext->name, name_len + 1);
    return true;
  }
  if (path) return split_content_path(path);
  strcpy(g_rom_dir, ".");
  g_rom_name[0] = 0;
  return true;
}

// What to load: the host's image of a cartridge when it read one, with the
// file (or zip member) it came from for the core to read too; else the file.
static rom_source content_source(const struct retro_game_info *info, const struct retro_game_info_ext *ext,
                                 char *name) {
  rom_source src = {info->path, nullptr, 0, info->path, nullptr, nullptr};
  const u8 *data = (const u8 *)(ext ? ext->data : info->data);
  size_t size = ext ? ext->size : info->size;
  if (!data) return src;
  src.data = data;
  src.size = size;
  const char *file = ext ? (ext->file_in_archive ? nullptr : ext->full_path) : info->path;
  src.path = readable_path(file);
  if (ext && ext->file_in_archive) {
    src.archive = ext->archive_path;
    src.member = ext->archive_file;
  }
  if (ext && ext->ext) {
    snprintf(name, HOST_PATH_BYTES, ".%s", ext->ext);
    src.name = name;
  } else {
    src.name = info->path ? info->path : "";
  }
  return src;
}

static bool load_game(const struct retro_game_info *info) {
  game_loaded = false;
  repeat_refusal[0] = 0;
  host_log(LOG_INFO, "%s %s\n", LIBRARY_NAME, LIBRARY_VERSION);
  const struct retro_game_info_ext *ext = nullptr;
  if (!environ_cb(RETRO_ENVIRONMENT_GET_GAME_INFO_EXT, &ext)) ext = nullptr;

  enum retro_pixel_format fmt = RETRO_PIXEL_FORMAT_RGB565;
  if (environ_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &fmt))
    host_log(LOG_INFO, "Frontend supports RGB565 - will use that instead of XRGB1555.\n");

  if (!ntsc_tables_take()) {
    host_log(LOG_ERROR, "Out of memory.\n");
    ntsc_tables_release();
    return false;
  }

  memset(&bitmap, 0, sizeof(bitmap));
  bitmap.pixels = bitmap_data_;
  bitmap.buffer_width = 720;
  bitmap.buffer_height = 576;
  bitmap.line_bytes = 1440;
  frame_view_changed();

  config_defaults();

  if (!name_content(info->path ? info->path : ext ? ext->full_path : nullptr, ext)) {
    ntsc_tables_release();
    return false;
  }

  const char *dir = nullptr;
  if (!environ_cb(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &dir) || !dir) {
    host_log(LOG_INFO, "[vantrel]: Defaulting system directory to %s.\n", g_rom_dir);
    dir = g_rom_dir;
  }
  const char *sdir = nullptr;
  if (!environ_cb(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &sdir) || !sdir) {
    host_log(LOG_INFO, "[vantrel]: Defaulting save directory to %s.\n", g_rom_dir);
    sdir = g_rom_dir;
  }
  save_dir = (char *)sdir;

  build_system_paths(dir);
  check_variables(true);
  log_file_locations();

  char type_name[HOST_PATH_BYTES];
  rom_source src = content_source(info, ext, type_name);
  if (src.data) {
    disk_content_clear(); // a cartridge from memory: no disc list
  } else {
    const char *content = info->path ? disk_content_path(info->path) : nullptr; // a playlist's disc
    src.path = src.name = content;
  }
  if ((!src.data && !src.path) || !load_rom_source(src)) {
    disk_content_clear();
    ntsc_tables_release();
    return false;
  }

  load_boot_rom();

  if (audio_init(SAMPLE_RATE, 0.0) < 0) {
    host_log(LOG_ERROR, "Unable to set up the audio output.\n");
    release_disc();
    ntsc_tables_release();
    return false;
  }
  system_init();
  system_reset();
  is_running = 0;

  if (system_hw == HW_MEGA_CD) brm_load_all();
  disk_content_loaded();

  update_viewport();
  overclock_delay = OVERCLOCK_DELAY_FRAMES;
  update_overclock();
  options_update_display();
  memory_maps_declare();
  game_loaded = true;
  return true;
}

RETRO_API bool retro_load_game(const struct retro_game_info *info) {
  if (!info || (!info->path && !info->data) || !environ_cb) return false;
  ahead_settle();
  state_forget_kept();
  last_error[0] = 0;
  if (load_game(info)) return true;
  sram.enabled = 0; // the buffer of the game before is no longer this content's
  show_refusal("Unable to load the content.", false);
  return false;
}

RETRO_API bool retro_load_game_special(unsigned, const struct retro_game_info *, size_t) { return false; }

RETRO_API void retro_unload_game(void) {
  ahead_settle();
  // the backup RAM of a load that failed is not written over the files
  if (game_loaded && system_hw == HW_MEGA_CD) brm_save_all();
  game_loaded = false;
  // the codes were the unloaded game's: undo them while its image is still
  // there, and apply none of them to the next game
  cheat_reset();
  sram.enabled = 0; // the host saved it before the unload
  release_disc();
  disk_content_clear();
  audio_shutdown();
  ntsc_tables_release();
}

RETRO_API unsigned retro_get_region(void) { return vdp_pal ? RETRO_REGION_PAL : RETRO_REGION_NTSC; }

RETRO_API void *retro_get_memory_data(unsigned id) {
  switch (id) {
    case RETRO_MEMORY_SAVE_RAM: return sram.enabled ? sram.buffer : nullptr;
    case RETRO_MEMORY_SYSTEM_RAM: return work_ram;
    default: return nullptr;
  }
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
  switch (id) {
    case RETRO_MEMORY_SAVE_RAM: {
      if (!sram.enabled || !sram.buffer) return 0;
      if (!is_running) return sram.size;
      // everything up to the last byte that is not erased; an all-erased
      // buffer is still saved whole so the file keeps its size
      for (u32 i = sram.size; i > 0; i--)
        if (sram.buffer[i - 1] != 0xFF) return i;
      return sram.size;
    }
    case RETRO_MEMORY_SYSTEM_RAM: return is_68k_machine() ? 0x10000 : sms_system_ram_size();
    default: return 0;
  }
}
