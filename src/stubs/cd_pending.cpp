// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "cd/scd.h"
#define WEAK __attribute__((weak))
WEAK void scd_init(void) {}
WEAK void scd_reset(int) {}
WEAK void scd_update(unsigned int) {}
WEAK void scd_end_frame(unsigned int) {}
WEAK int scd_context_save(u8 *) { return 0; }
WEAK int scd_context_load(u8 *) { return 0; }
WEAK void s68k_poll_sync(u32) {}
