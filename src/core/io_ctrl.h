// I/O chip: control ports, version register and the 8-bit I/O ports.
#pragma once
#include "core/shared.h"
#include "input/input.h"

// Device behind one port: the lines the console drives (mask bit 1 = output)
// and the lines it reads back.
struct io_port_handlers {
  port_write_fn write_data;
  port_read_fn read_data;
};

// io_reg indices on the 68000 consoles.
// clang-format off
enum {
  IO_VERSION = 0, IO_DATA_1 = 1, IO_DATA_2 = 2, IO_DATA_EXT = 3,
  IO_CTRL_1 = 4, IO_CTRL_2 = 5, IO_CTRL_EXT = 6,
  IO_TXDATA_1 = 7, IO_RXDATA_1 = 8, IO_SCTRL_1 = 9,
  IO_TXDATA_2 = 10, IO_RXDATA_2 = 11, IO_SCTRL_2 = 12,
  IO_TXDATA_EXT = 13, IO_RXDATA_EXT = 14, IO_SCTRL_EXT = 15
};
// clang-format on

// io_reg indices on the 8-bit consoles.
// clang-format off
enum {
  IO_GG_START = 0, IO_GG_EXT_DATA = 1, IO_GG_EXT_DIR = 2, IO_GG_TX = 3,
  IO_GG_RX = 4, IO_GG_SERIAL = 5, IO_GG_STEREO = 6,
  IO_SMS_PORT_DD = 13, IO_SMS_MEM_CTRL = 14, IO_SMS_IO_CTRL = 15
};
// clang-format on

extern io_port_handlers port[3];
extern u8 io_reg[16];

void io_init(void);
void io_reset(void);
// The version register for the running console and region: io_reg[0] on
// every console (IO_VERSION, or IO_GG_START on the 8-bit ones).
u8 io_version(void);
void io_68k_write(u32 offset, u32 data);
u32 io_68k_read(u32 offset);
void io_z80_write(u32 which, u32 data, u32 cycles);
u32 io_z80_read(u32 which);
void io_gg_write(u32 offset, u32 data);
u32 io_gg_read(u32 offset);
// The PSG's channel panning the I/O registers select: all channels on both
// sides on the 68000 machines, the Game Gear's stereo register, and on the
// other 8-bit consoles the FM unit's audio control (the PSG is heard for 0
// and 3).
u8 io_psg_panning(void);
