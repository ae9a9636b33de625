// Game Genie lock-on: device ROM, code registers and ROM-word patches.
#pragma once
#include "core/shared.h"

struct game_genie_state {
  u8 enabled;
  u8 *rom; // 64 KB: the 32 KB image twice, host-order words
  u16 regs[32];
  u16 old[6]; // ROM words saved before patching
  u16 data[6];
  u32 addr[6]; // byte offsets into the cartridge ROM
};

extern game_genie_state ggenie;

void ggenie_init(void);
void ggenie_reset(int hard_reset);
void ggenie_shutdown(void);
void ggenie_switch(int on);
void ggenie_write_regs(u32 index, u32 data);
u32 ggenie_read_byte(u32 address);
u32 ggenie_read_word(u32 address);
void ggenie_write_byte(u32 address, u32 data);
void ggenie_write_word(u32 address, u32 data);
