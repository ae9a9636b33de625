// The libretro host's own state and functions; what the rest of the core
// takes from the host is in host/host_services.h.
#pragma once
#include "core/shared.h"
#include "host/config.h"
#include "host/host_services.h"
#include <libretro.h>

#define OVERCLOCK_DELAY_FRAMES 100

extern u8 is_running;
extern s32 overclock_delay;
extern u8 libretro_supports_bitmasks;
extern char g_rom_dir[HOST_PATH_BYTES];
extern char g_rom_name[HOST_PATH_BYTES];
extern char *save_dir;
extern s32 vwidth; // output size last computed by update_viewport
extern s32 vheight;
extern double vaspect_ratio;
extern s16 soundbuffer[SOUND_BUFFER_PAIRS * 2];

// Splits a content path into g_rom_dir and g_rom_name; false (with an error
// logged) when it does not fit the buffers.
bool split_content_path(const char *path);
extern u32 retro_gun_mode;

// The NTSC filter preset the tables hold, -1 none: the option reader builds
// them only for another preset; whoever allocates them anew sets -1.
extern int ntsc_tables_preset;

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
// Shows the host the options that apply to the running console and hides
// the others (Game Gear screen, Mega CD backup RAM, light-gun options);
// true when that changed. The host also calls it before showing options.
bool options_update_display(void);
void controllers_declare(retro_environment_t cb);

bool update_viewport(void);
void update_overclock(void);
void check_variables(bool first_run);
void draw_cursor(s16 x, s16 y, u16 color);

// The memory map of the running console (RAM areas at the addresses the
// achievement sets use): written into out, at most max descriptors; returns
// how many. Declared to the host at load, and again by the refresh (once a
// frame) when the console, the mapper or the save memory changed.
#define MEMORY_MAP_MAX 8
int memory_map_build(struct retro_memory_descriptor *out, int max);
void memory_maps_declare(void);
void memory_maps_refresh(void);

// The per-frame RAM cheats.
void RAMCheatUpdate(void);

// Run-ahead's shortcut (RetroArch's single instance: run, fast save, run,
// fast load of that save, run again). The run after a fast save logs the
// host's input answers; a fast load of that same save is then put off, and
// when the next run would read the same answers, the machine that already
// ran from the save is that run's result. ahead_settle loads a put-off
// image for real and forgets the log: every entry point that changes the
// machine calls it first.
void ahead_settle(void);
// Runs the shortcut gave, counted for the tests.
extern u32 ahead_frames_known;
// The host's input answer, logged for the shortcut.
int16_t host_input(unsigned port, unsigned device, unsigned index, unsigned id);
// Whether the frame's own poll is still to be made (false once the
// shortcut's check polled).
bool host_poll_due(void);
