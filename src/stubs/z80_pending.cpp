// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "z80/z80.h"
#define WEAK __attribute__((weak))
WEAK z80_cpu_state Z80;
WEAK u8 *z80_readmap[64];
WEAK u8 *z80_writemap[64];
WEAK unsigned char (*z80_readmem)(unsigned int address) = nullptr;
WEAK void (*z80_writemem)(unsigned int address, unsigned char data) = nullptr;
WEAK unsigned char (*z80_readport)(unsigned int port) = nullptr;
WEAK void (*z80_writeport)(unsigned int port, unsigned char data) = nullptr;
WEAK u32 z80_cycle_ratio;
WEAK void z80_init(const void *, int (*irqcallback)(int)) {}
WEAK void z80_reset(void) {}
WEAK void z80_run(unsigned int) {}
WEAK void z80_set_irq_line(unsigned int) {}
WEAK void z80_set_nmi_line(unsigned int) {}
WEAK void z80_state_save(u8 *) {}
WEAK void z80_state_load(const u8 *) {}
