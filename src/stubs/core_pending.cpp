// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "core/system.h"
#include "core/loadrom.h"
#define WEAK __attribute__((weak))
WEAK u8 reset_do_not_clear_buffers;
