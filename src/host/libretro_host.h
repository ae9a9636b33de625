// Host-interface state shared with the rest of the core: frame buffer,
// host flags, logging and the per-frame hooks.
#pragma once
#include "core/shared.h"
#include "host/config.h"
#include <libretro.h>

enum { VIEW_GEOMETRY = 0x01, VIEW_MODE = 0x02, VIEW_INTERLACE = 0x04, VIEW_AV_INFO = 0x08 };

struct frame_viewport {
  s32 border_x;
  s32 border_y;
  s32 active_w;
  s32 active_h;
  s32 prev_w;
  s32 prev_h;
  s32 change_flags;
};

struct frame_bitmap {
  u16 *pixels;
  s32 buffer_width;
  s32 buffer_height;
  s32 line_bytes;
  frame_viewport viewport;
};

extern frame_bitmap bitmap;

#define SOUND_BUFFER_PAIRS 1534
#define OVERCLOCK_DELAY_FRAMES 100

extern u8 is_running;
extern s32 overclock_delay;
// Frames left before the CPU-speed option takes effect, for the save
// image's extension (a host that loads states every frame must not count
// its replayed frames twice).
int host_extra_save(u8 *p);
void host_extra_load(const u8 *p, int len);
extern u8 libretro_supports_bitmasks;
extern u8 fast_savestates;
extern u8 audio_hard_disable;
// Size of every path buffer: the platform's longest path.
#define HOST_PATH_BYTES 4096
extern char g_rom_dir[HOST_PATH_BYTES];
extern char g_rom_name[HOST_PATH_BYTES];
extern char *save_dir;
extern s32 vwidth;          // output size last computed by update_viewport
extern s32 vheight;
extern double vaspect_ratio;
extern s16 soundbuffer[SOUND_BUFFER_PAIRS * 2];

// Splits a content path into g_rom_dir and g_rom_name; false (with an error
// logged) when it does not fit the buffers.
bool split_content_path(const char *path);
extern u32 retro_gun_mode;

// NTSC filter tables, allocated at load.
struct sms_ntsc_table;
struct md_ntsc_table;
extern sms_ntsc_table *sms_ntsc;
extern md_ntsc_table *md_ntsc;
// The filter preset the tables hold, -1 none: the option reader builds them
// only for another preset; whoever allocates them anew sets -1.
extern int ntsc_tables_preset;

// Log levels of the host's log interface: 1 info, 3 error.
enum { LOG_INFO = 1, LOG_ERROR = 3 };
bool host_log_available(void);
void host_log(int level, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Host callbacks, stored by the retro_set_* entry points.
extern retro_environment_t environ_cb;
extern retro_video_refresh_t video_cb;
extern retro_audio_sample_batch_t audio_cb;
extern retro_input_poll_t input_poll_cb;
extern retro_input_state_t input_state_cb;

// Declarations made from retro_set_environment: the core options (per host
// language, with the plain-variable fallback) and the controller types with
// the input descriptors.
void options_declare(retro_environment_t cb);
void controllers_declare(retro_environment_t cb);

bool update_viewport(void);
void update_overclock(void);
void check_variables(bool first_run);
void osd_input_update(void);
void draw_cursor(s16 x, s16 y, u16 color);

// Cheats: bank-switch hook of the 8-bit mappers and the per-frame RAM cheats.
void ROMCheatUpdate(void);
void RAMCheatUpdate(void);
