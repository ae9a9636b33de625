// Placeholder definitions of what the 68000 needs from other modules,
// linked only until the real ones exist.
#include "cd/scd.h"
#define WEAK __attribute__((weak))
