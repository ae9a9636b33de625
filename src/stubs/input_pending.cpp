// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
// The dummy port handlers belong to the I/O chip.
#include "input/input.h"
#define WEAK __attribute__((weak))
WEAK u8 dummy_read(void) { return 0x7F; }
WEAK void dummy_write(u8, u8) {}
