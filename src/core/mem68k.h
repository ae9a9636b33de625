// 68000 bus decoding: handlers of the control area, the Z80 area, the
// VDP ports, open bus and lock-up.
#pragma once
#include "core/shared.h"

u32 m68k_read_bus_8(u32 address);
u32 m68k_read_bus_16(u32 address);
void m68k_unused_8_w(u32 address, u32 data);
void m68k_unused_16_w(u32 address, u32 data);
u32 m68k_lockup_r_8(u32 address);
u32 m68k_lockup_r_16(u32 address);
void m68k_lockup_w_8(u32 address, u32 data);
void m68k_lockup_w_16(u32 address, u32 data);

u32 z80_read_byte(u32 address);
u32 z80_read_word(u32 address);
void z80_write_byte(u32 address, u32 data);
void z80_write_word(u32 address, u32 data);

u32 ctrl_io_read_byte(u32 address);
u32 ctrl_io_read_word(u32 address);
void ctrl_io_write_byte(u32 address, u32 data);
void ctrl_io_write_word(u32 address, u32 data);

u32 vdp_read_byte(u32 address);
u32 vdp_read_word(u32 address);
void vdp_write_byte(u32 address, u32 data);
void vdp_write_word(u32 address, u32 data);

u32 pico_read_byte(u32 address);
u32 pico_read_word(u32 address);

// Idle-loop detection on polled registers.
void m68k_poll_detect(u32 reg_mask);
void m68k_poll_sync(u32 reg_mask);
