// Z80 memory and port handlers for every console.
#pragma once
#include "core/shared.h"

unsigned char z80_memory_r(unsigned int address);
void z80_memory_w(unsigned int address, unsigned char data);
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
unsigned char z80_m3_port_r(unsigned int port);
void z80_m3_port_w(unsigned int port, unsigned char data);
unsigned char z80_sg_port_r(unsigned int port);
void z80_sg_port_w(unsigned int port, unsigned char data);
