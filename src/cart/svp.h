// SVP cartridge chip: the SSP1601's program space and the DRAM it shares
// with the 68000, with the 68000's cell-arranged views of the DRAM.
#pragma once
#include "core/shared.h"
#include "cart/ssp16.h"

struct svp_state {
  u8 program[0x20000];  // 64 K words: 0-0x3FF instruction RAM, then ROM bytes 0x800-0x1FFFF
  u8 data_ram[0x20000]; // DRAM, host-order words
  ssp1601_state dsp;
};

#define SVP_IRAM_BYTES 0x800

extern svp_state *svp; // null without the chip

void svp_init(void);
void svp_reset(void);
void svp_write_dram(u32 address, u32 data);
u32 svp_read_cell_1(u32 address);
u32 svp_read_cell_2(u32 address);
u32 svp_read_cell_byte(u32 address);
