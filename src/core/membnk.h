// The Mega Drive Z80's bank window onto the 68000 bus.
#pragma once
#include "core/shared.h"

struct zbank_handlers {
  unsigned int (*read)(unsigned int address);
  void (*write)(unsigned int address, unsigned int data);
};

extern zbank_handlers zbank_memory_map[256];

unsigned int zbank_unused_r(unsigned int address);
void zbank_unused_w(unsigned int address, unsigned int data);
unsigned int zbank_lockup_r(unsigned int address);
void zbank_lockup_w(unsigned int address, unsigned int data);
unsigned int zbank_read_ctrl_io(unsigned int address);
void zbank_write_ctrl_io(unsigned int address, unsigned int data);
unsigned int zbank_read_vdp(unsigned int address);
void zbank_write_vdp(unsigned int address, unsigned int data);
