// SSP1601 signal processor of the SVP cartridge chip.
#pragma once
#include "core/shared.h"

// General register numbers; a register's 16-bit value sits in bits 31-16 of
// its slot (A and P use their whole slot, PMC keeps address 15-0, mode 31-16).
// clang-format off
enum ssp_reg {
  SSP_GR0 = 0, SSP_X, SSP_Y, SSP_A, SSP_ST, SSP_STACK, SSP_PC, SSP_P,
  SSP_PM0, SSP_PM1, SSP_PM2, SSP_XST, SSP_PM4, SSP_GR13, SSP_PMC, SSP_AL
};
// clang-format on

// run_flags bits
enum {
  SSP_PMC_HALF = 0x0001,    // PMC holds its first half
  SSP_PMC_SET = 0x0002,     // PMC holds address and mode
  SSP_WAIT_XST = 0x2000,    // waiting for the 68000 to write XST
  SSP_WAIT_30FE06 = 0x4000, // waiting for a 68000 write to DRAM 0x30FE06
  SSP_WAIT_30FE08 = 0x8000, // waiting for one to 0x30FE08
  SSP_WAIT_MASK = 0xF000
};

// Saved byte for byte: the layout is fixed (0x500 bytes, little-endian).
struct ssp1601_state {
  u16 internal_ram[2][256];
  u32 general_regs[16];
  u8 pointer_regs[8];
  u16 call_stack[6];
  u32 pm_read_cfg[6];
  u32 pm_write_cfg[6];
  u32 run_flags;
  u8 reserved[120];
};
static_assert(sizeof(ssp1601_state) == 0x500, "ssp1601_state layout");

#define SSP_STACK_DEPTH 6

extern ssp1601_state *ssp;

void ssp1601_reset(ssp1601_state *state);
void ssp1601_run(int cycles);

// 16-bit value of a general register slot (bits 31-16).
static inline u16 ssp_reg_value(const ssp1601_state *s, int n) { return (u16)(s->general_regs[n] >> 16); }
static inline void ssp_set_reg_value(ssp1601_state *s, int n, u32 v) {
  s->general_regs[n] = (s->general_regs[n] & 0xFFFF) | (v << 16);
}
