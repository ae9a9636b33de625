// I/O chip: control ports, version register and the 8-bit I/O ports.
#pragma once
#include "core/shared.h"
#include "input/input.h"

struct io_port_handlers {
  port_write_fn data_w;
  port_read_fn data_r;
};

extern io_port_handlers port[3];
extern u8 io_reg[16];

void io_init(void);
void io_reset(void);
void io_68k_write(u32 offset, u32 data);
u32 io_68k_read(u32 offset);
void io_z80_write(u32 offset, u32 data, u32 cycles);
u32 io_z80_read(u32 offset);
void io_gg_write(u32 offset, u32 data);
u32 io_gg_read(u32 offset);
