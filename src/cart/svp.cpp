// SVP chip: memory record in the cartridge's ROM area, the DRAM banks of the
// 68000 map, the cell views used to fetch tiles, and the DRAM mailbox hook.
#include "cart/svp.h"
#include "cart/md_cart.h"
#include "core/mem68k.h"
#include "core/membnk.h"
#include "m68k/m68k.h"
#include <cstring>

static inline u32 dram_word(u32 offset) { return *(const u16 *)(svp->data_ram + offset); }

void svp_write_dram(u32 address, u32 data) {
  *(u16 *)(svp->data_ram + (address & 0x1FFFE)) = (u16)data;
  if (!data) return;
  if (address == 0x30FE06)
    svp->dsp.run_flags &= ~(u32)SSP_WAIT_30FE06;
  else if (address == 0x30FE08)
    svp->dsp.run_flags &= ~(u32)SSP_WAIT_30FE08;
}

// View 1: address bits 2-6 -> offset 8-12, bits 7-12 -> 2-7, bits 1, 13-15 kept.
u32 svp_read_cell_1(u32 address) {
  return dram_word(((address & 0x7C) << 6) | ((address & 0x1F80) >> 5) | (address & 0xE002));
}

// View 2: address bits 2-5 -> offset 8-11, bits 6-11 -> 2-7, bits 1, 12-15 kept.
u32 svp_read_cell_2(u32 address) {
  return dram_word(((address & 0x3C) << 6) | ((address & 0x0FC0) >> 4) | (address & 0xF002));
}

u32 svp_read_cell_byte(u32 address) {
  u32 w = ((address >> 16) & 0xFF) == 0x39 ? svp_read_cell_1(address) : svp_read_cell_2(address);
  return (address & 1) ? (w & 0xFF) : (w >> 8);
}

// Cell banks: reads through the views, writes as the cartridge mapping left them.
static void map_cell_bank(u32 bank, bus_read_fn read_word) {
  m68k_map_slot &s = m68k.bank_map[bank];
  s.read_byte = svp_read_cell_byte;
  s.read_word = read_word;
  zbank_memory_map[bank].read_byte = svp_read_cell_byte;
}

static_assert(ROM_AREA_SVP % alignof(svp_state) == 0, "the chip's state is aligned inside the ROM area");

void svp_init(void) {
  svp = (svp_state *)(ext.md_cart.rom_area + ROM_AREA_SVP);
  memset(svp, 0, sizeof *svp);

  m68k.bank_map[0x30].mem_base = svp->data_ram;
  bank_set_handlers(0x30, nullptr, nullptr, nullptr, svp_write_dram, nullptr, nullptr);
  m68k.bank_map[0x31].mem_base = svp->data_ram + 0x10000;
  bank_set_handlers(0x31, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  map_cell_bank(0x39, svp_read_cell_1);
  map_cell_bank(0x3A, svp_read_cell_2);
}

void svp_reset(void) {
  memcpy(svp->program + SVP_IRAM_BYTES, ext.md_cart.rom_area + SVP_IRAM_BYTES, sizeof svp->program - SVP_IRAM_BYTES);
  ssp1601_reset(&svp->dsp);
}
