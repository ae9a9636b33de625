// Machine construction, reset and the frame loops.
#pragma once
#include "core/shared.h"

extern u8 system_hw;     // console_model
extern u8 system_bios;   // bios_loaded_bits
extern u32 system_clock; // master clock in Hz
extern u8 region_code;
extern u8 vdp_pal;      // 1 = 50 Hz timing
extern u32 mcycles_vdp; // start of the current line (frame length after the loop)
extern u8 reset_do_not_clear_buffers;

// The Mega Drive family (Mega Drive, Pico, Mega CD): the 68000 runs the
// program; on the others (and the Mega Drive's 8-bit mode) the Z80 does.
static inline bool is_68k_machine(void) { return (system_hw & HW_MASK_68K) == HW_MEGA_DRIVE; }

void system_init(void);
void system_reset(void);
// Console-side latches for the save image's extension (the pause button's
// last level).
int system_extra_save(u8 *p);
void system_extra_load(const u8 *p, int len);
void system_frame_gen(int do_skip);
void system_frame_scd(int do_skip);
void system_frame_sms(int do_skip);

extern s16 SVP_cycles;    // SSP1601 cycles run per line with the SVP chip
extern u8 pause_b;        // pause-button latch of the 8-bit loop
extern u32 z80_catch_ups; // frames whose Z80 caught up at the end, parked
