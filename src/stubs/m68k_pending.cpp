// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "m68k/m68k.h"
#define WEAK __attribute__((weak))
WEAK m68k_cpu_state m68k;
WEAK m68k_cpu_state s68k;
WEAK void m68k_init(void) {}
WEAK void m68k_pulse_reset(void) {}
WEAK void m68k_pulse_halt(void) {}
WEAK void m68k_clear_halt(void) {}
WEAK void m68k_run(u32) {}
WEAK void m68k_set_irq(unsigned int) {}
WEAK void m68k_update_irq(unsigned int) {}
WEAK void m68k_set_irq_delay(unsigned int) {}
WEAK u32 m68k_get_reg(int) { return 0; }
WEAK void m68k_set_reg(int, u32) {}
WEAK void s68k_init(void) {}
WEAK void s68k_pulse_reset(void) {}
WEAK void s68k_pulse_halt(void) {}
WEAK void s68k_clear_halt(void) {}
WEAK void s68k_run(u32) {}
WEAK void s68k_update_irq(unsigned int) {}
WEAK u32 s68k_get_reg(int) { return 0; }
WEAK void s68k_set_reg(int, u32) {}
