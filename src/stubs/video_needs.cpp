// Placeholders for what the video chip needs from other modules.
#include "m68k/m68k.h"
#include "cart/md_cart.h"
#include "cd/scd.h"
#define WEAK __attribute__((weak))
WEAK u32 m68k_cycles(void) { return 0; }
