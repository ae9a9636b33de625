// Helpers of the 8-bit cartridge tests: tagged images and the Z80's view.
#pragma once
#include "cart/md_cart.h"
#include "cart/sms_cart.h"
#include "cart/sram.h"
#include "core/genesis.h"
#include "core/io_ctrl.h"
#include "core/system.h"
#include "host/config.h"
#include "input/input.h"
#include "z80/z80.h"

namespace sms_test {

inline u8 *rom() { return ext.md_cart.rom_area; }
inline u8 *bios_area() { return ext.md_cart.rom_area + ROM_AREA_BIOS8; }
inline u8 *save_buffer() { return ext.md_cart.rom_area + ROM_AREA_SAVE; }

// Every KB k of the image begins with its number (low, high) and a tag
// byte, so a read tells which KB a Z80 page shows.
inline void fill_tagged(u8 *base, u32 size, u8 tag) {
  for (u32 i = 0; i < size; i++) base[i] = (u8)(i * 7 + 3);
  for (u32 k = 0; k * 1024 < size; k++) {
    base[k * 1024] = (u8)k;
    if (k * 1024 + 1 < size) base[k * 1024 + 1] = (u8)(k >> 8);
    if (k * 1024 + 2 < size) base[k * 1024 + 2] = tag;
  }
}

inline u8 rd(unsigned a) { return z80_readmem(a); }
inline void wr(unsigned a, u8 d) { z80_writemem(a, d); }
// The image KB that Z80 address a shows (a must be on a KB boundary).
inline int kb_at(unsigned a) { return rd(a) | (rd(a + 1) << 8); }

inline void reset_machine_globals(u8 hw) {
  system_hw = hw;
  region_code = REGION_CODE_US;
  system_bios = 0;
  config = core_config();
  input = input_state();
  old_system[0] = old_system[1] = -1;
  cart_rom = sms_rom_bank();
  bios_rom = sms_rom_bank();
  memset(work_ram, 0, sizeof(work_ram));
  memset(io_reg, 0, sizeof(io_reg));
  memset(bios_area(), 0, 0x10000);
}

// The save buffer as the save-memory set-up leaves it for 8-bit images.
inline void attach_save_buffer() {
  if (!sram.buffer) {
    sram.buffer = save_buffer();
    memset(sram.buffer, 0xFF, 0x10000);
    sram.enabled = 1;
  }
}

// Loads a tagged image of the given size and starts it; a mapper other
// than -1 replaces the one chosen at set-up.
inline void start_cart(u8 hw, u32 size, int mapper = -1) {
  reset_machine_globals(hw);
  ext.md_cart.rom_size = size;
  fill_tagged(rom(), size, 0xCA);
  sms_cart_init();
  attach_save_buffer();
  if (mapper >= 0) {
    u8 m = (u8)mapper;
    cart_rom.mapper = m;
    if (m < 0x10)
      cart_rom.pages = (u16)((size + 1023) / 1024);
    else if (m & 0x20)
      cart_rom.pages = (u16)((size + 8191) / 8192);
    else if (m & 0x40)
      cart_rom.pages = (u16)((size + 32767) / 32768);
    else
      cart_rom.pages = (u16)((size + 16383) / 16384);
  }
  sms_cart_reset();
}

} // namespace sms_test
