// Machine set-up, memories and Z80 bus arbitration.
#pragma once
#include "core/shared.h"

// z80_bus_state: bit 0 = reset line released, bit 1 = bus requested by the 68000
enum { ZSTATE_RESET = 0, ZSTATE_RUNNING = 1, ZSTATE_RESET_BUSREQ = 2, ZSTATE_BUS_GRANTED = 3 };

extern u8 work_ram[0x10000];
extern u8 zram[0x2000];
extern u8 boot_rom[0x800]; // Mega Drive boot ROM, host-order words
extern u32 zbank;
extern u8 zstate;
extern u8 pico_current;
extern u8 tmss[4];

void gen_init(void);
void gen_reset(int hard_reset);
void gen_tmss_w(u32 offset, u32 data);
void gen_bankswitch_w(u32 data);
u32 gen_bankswitch_r(void);
void gen_zbusreq_w(u32 state, u32 cycles);
void gen_zreset_w(u32 state, u32 cycles);
// The same registers written by the Z80 itself through its bank window.
void gen_zbusreq_z80_w(u32 state);
void gen_zreset_z80_w(u32 state);
void gen_zbank_w(u32 data);
int z80_irq_callback(int param);
