// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "cd/scd.h"
#define WEAK __attribute__((weak))
WEAK int cdd_load(const char *, char *) { return 0; }
WEAK void cdd_unload(void) {}
WEAK int cd_disc_loaded;
WEAK u32 cdc_host_r(void) { return 0; }
