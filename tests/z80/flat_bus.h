// A flat 64 KB Z80 memory with the given hooks, for the tests and the benchmark.
#pragma once
#include "z80/z80.h"

struct z80_flat_hooks {
  unsigned char (*readmem)(unsigned int);
  void (*writemem)(unsigned int, unsigned char);
  unsigned char (*readport)(unsigned int);
  void (*writeport)(unsigned int, unsigned char);
  int (*ack)(int);
};

// Maps all 64 pages onto mem, sets up and resets the processor at time 0.
inline void z80_flat_start(u8 *mem, const z80_flat_hooks &h) {
  for (int i = 0; i < 64; i++) z80_readmap[i] = z80_writemap[i] = mem + i * 1024;
  z80_init(nullptr, h.ack);
  z80_readmem = h.readmem;
  z80_writemem = h.writemem;
  z80_readport = h.readport;
  z80_writeport = h.writeport;
  z80_reset();
  Z80.cycle_count = 0;
}
