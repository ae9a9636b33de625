// Shared set-up of the machine tests: a console built around a test ROM,
// with recording stand-ins for the chip entry points reached through
// pointers (VDP ports, FM chip).
#pragma once
#include <gtest/gtest.h>
#include <vector>
#include "core/shared.h"
#include "core/system.h"
#include "core/genesis.h"
#include "core/io_ctrl.h"
#include "core/mem68k.h"
#include "core/membnk.h"
#include "core/memz80.h"
#include "cart/md_cart.h"
#include "cart/sram.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include "video/vdp_private.h"
#include "sound/sound.h"
#include "host/config.h"
#include "core/loadrom.h"
#include "input/input.h"
#include "files.h"

struct chip_log {
  std::vector<u32> vdp_data_w, vdp_ctrl_w, fm_w, fm_reset_t;
  u32 vdp_data = 0x1234;
};
extern chip_log chips;

// Clears the records and installs the stand-ins.
void machine_clear(void);
// A Mega Drive (or other 68000 console) with a ROM image of `size` bytes
// whose bytes are (offset >> 8) ^ offset, and the given header fields.
void build_md(u32 size, u8 hw = HW_MEGA_DRIVE);
// Only the ROM image and console code, before gen_init.
void fill_rom(u32 size, u8 hw = HW_MEGA_DRIVE);
// Puts the word at 68000 address a of the ROM image (host order).
void rom_put16(u32 a, u16 w);
void rom_put32(u32 a, u32 v);
// Marks the 68000's time slice so that a lock-up shows: run_target = 77777.
void arm_lockup(void);
bool locked_up(void);
