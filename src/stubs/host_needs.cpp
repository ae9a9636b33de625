// Placeholders for what the host side needs from modules still in progress.
// Each one is weak: a real definition anywhere in the build wins.
#include "cd/scd.h"
#define WEAK __attribute__((weak))
static char pending_cdc[0x4000];
WEAK char *scd_cdc_buffer(void) { return pending_cdc; }

#include "cart/md_cart.h"
WEAK void ssp1601_run(int) {}
