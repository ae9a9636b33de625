// Z80 memory and port handlers for every console.
#pragma once
#include "core/shared.h"

// A Z80 access to the 68000 bus (the VDP ports at 0x7F00, the bank window)
// asks the bus arbiter for the bus: the Z80 waits while the 68000 finishes
// its bus cycle and hands the bus over and the access is made in a 68000
// bus cycle, and the 68000 is off the bus all that time. Master clocks, the
// hand-over averaged over the 68000's bus phase; the VDP answers sooner
// than memory on the bus (cartridge, work RAM).
enum { ZBUS_WAIT_VDP = 37, ZBUS_WAIT_MEM = 48 };

unsigned char z80_memory_r(unsigned int address);
void z80_memory_w(unsigned int address, unsigned char data);
// z80_memory_r's bank window reads that take no handler, for the run loop
// (see z80_set_flat_bank).
unsigned int z80_md_bank_read(unsigned int address);
// z80_memory_r's reads that only time changes: the FM chip's (see
// z80_set_poll_hook).
bool z80_md_poll_read(unsigned int address, u32 time, u8 *value, u32 *until);
unsigned char z80_unused_port_r(unsigned int port);
void z80_unused_port_w(unsigned int port, unsigned char data);
unsigned char z80_md_port_r(unsigned int port);
void z80_md_port_w(unsigned int port, unsigned char data);
unsigned char z80_gg_port_r(unsigned int port);
void z80_gg_port_w(unsigned int port, unsigned char data);
unsigned char z80_ms_port_r(unsigned int port);
void z80_ms_port_w(unsigned int port, unsigned char data);
// The Master System's, Mark III's and Game Gear's port reads that only time
// changes: the VDP's status and line counter (see z80_set_port_poll_hook).
bool z80_vdp_port_poll(unsigned int port, u32 time, u8 *value, u32 *until);
unsigned char z80_m3_port_r(unsigned int port);
void z80_m3_port_w(unsigned int port, unsigned char data);
unsigned char z80_sg_port_r(unsigned int port);
void z80_sg_port_w(unsigned int port, unsigned char data);
