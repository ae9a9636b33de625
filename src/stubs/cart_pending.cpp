// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "cart/md_cart.h"
#define WEAK __attribute__((weak))

// SVP chip.
WEAK void svp_init(void) {}
WEAK void svp_reset(void) {}
