// The Mega Drive Z80's bank window onto the 68000 bus.
#pragma once
#include "core/shared.h"

// One 64 KB bank of the 68000 bus as the Z80's window sees it; a null
// handler means direct access through the 68000 slot's base.
struct zbank_handlers {
  u32 (*read_byte)(u32 address);
  void (*write_byte)(u32 address, u32 data);
};

extern zbank_handlers zbank_memory_map[256];

u32 zbank_unused_r(u32 address);
void zbank_unused_w(u32 address, u32 data);
u32 zbank_lockup_r(u32 address);
void zbank_lockup_w(u32 address, u32 data);
u32 zbank_read_ctrl_io(u32 address);
void zbank_write_ctrl_io(u32 address, u32 data);
u32 zbank_read_vdp(u32 address);
void zbank_write_vdp(u32 address, u32 data);
