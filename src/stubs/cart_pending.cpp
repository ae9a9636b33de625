// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "cart/md_cart.h"
#include "cart/sram.h"
#define WEAK __attribute__((weak))
WEAK external_hardware ext;
WEAK void md_cart_init(void) {}
WEAK void md_cart_reset(int) {}
WEAK int md_cart_context_save(u8 *) { return 0; }
WEAK int md_cart_context_load(u8 *) { return 0; }
WEAK save_memory sram;
WEAK void sram_init(void) {}
WEAK u32 sram_read_byte(u32) { return 0; }
WEAK u32 sram_read_word(u32) { return 0; }
WEAK void sram_write_byte(u32, u32) {}
WEAK void sram_write_word(u32, u32) {}
