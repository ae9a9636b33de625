// What the chips and the machine take from the host: the frame buffer they
// draw into, the log, the flags that change how they run, the per-frame
// hooks and the extension section of the host's own state.
#pragma once
#include "core/shared.h"

// viewport.change_flags: what the host must tell the frontend again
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

// Whatever writes bitmap's fields, the viewport's borders or width,
// lines_per_frame, interlaced, odd_frame or config.interlace_double calls
// frame_view_changed() after: the rows' places in the frame buffer are kept
// by this count.
extern u32 frame_view_serial;
static inline void frame_view_changed(void) { frame_view_serial++; }

// NTSC filter tables, allocated at load.
struct sms_ntsc_table;
struct md_ntsc_table;
extern sms_ntsc_table *sms_ntsc;
extern md_ntsc_table *md_ntsc;

// Size of every path buffer: the platform's longest path.
#define HOST_PATH_BYTES 4096

// Stereo pairs the host's sound buffer holds for one frame.
#define SOUND_BUFFER_PAIRS 1534

extern u8 fast_savestates;
extern u8 audio_hard_disable;

// Frames left before the CPU-speed option takes effect, for the save
// image's extension (a host that loads states every frame must not count
// its replayed frames twice).
int host_extra_save(u8 *p);
void host_extra_load(const u8 *p, int len);
// Which of the content's discs is in the Mega CD's drive, for the same
// extension; loading it puts that disc back in before the drive's block.
int disc_extra_save(u8 *p);
void disc_extra_load(const u8 *p, int len);

// Log levels of the host's log interface: 1 info, 3 error.
enum { LOG_INFO = 1, LOG_ERROR = 3 };
bool host_log_available(void);
void host_log(int level, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Input read once a frame, at the start of the vertical blanking.
void osd_input_update(void);

// Cheats: the 8-bit mappers' hook after a bank switch.
void ROMCheatUpdate(void);
