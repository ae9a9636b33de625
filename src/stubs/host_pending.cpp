// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "host/config.h"
#include "host/libretro_host.h"
#include "host/fileio.h"
#define WEAK __attribute__((weak))
WEAK void ROMCheatUpdate(void) {}
WEAK void RAMCheatUpdate(void) {}
