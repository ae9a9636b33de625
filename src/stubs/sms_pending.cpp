// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "cart/sms_cart.h"
#define WEAK __attribute__((weak))
WEAK void sms_cart_init(void) {}
WEAK void sms_cart_reset(void) {}
WEAK void sms_cart_switch(u8) {}
WEAK int sms_cart_region_detect(void) { return 0; }
WEAK int sms_cart_context_save(u8 *) { return 0; }
WEAK int sms_cart_context_load(u8 *) { return 0; }
WEAK void mapper_reset(void) {}
