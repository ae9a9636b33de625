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
void pico_write_byte(u32 address, u32 data);
void pico_write_word(u32 address, u32 data);

// Idle-loop detection on polled registers.
void m68k_poll_detect(u32 reg_mask);
void m68k_poll_sync(u32 reg_mask);

// Handler sets used when a part of the machine (re)maps a 64 KB bank; each
// installs the 68000 slot's handlers and the Z80 window's twin in one step.
typedef u32 (*bus_read_fn)(u32 address);
typedef void (*bus_write_fn)(u32 address, u32 data);
void bank_set_handlers(u32 bank, bus_read_fn read_byte, bus_read_fn read_word, bus_write_fn write_byte,
                       bus_write_fn write_word, bus_read_fn zbank_read, bus_write_fn zbank_write);
// Open-bus reads and ignored writes (Z80 window: 0xFF, ignored).
void bank_set_unused(u32 bank);
// Illegal area: every access locks the processor up.
void bank_set_lockup(u32 bank);
// The video chip's ports.
void bank_set_vdp(u32 bank);
