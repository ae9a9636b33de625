// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "video/ntsc.h"
#define WEAK __attribute__((weak))
WEAK void sms_ntsc_init(void *, int) {}
WEAK void md_ntsc_init(void *, int) {}
WEAK void sms_ntsc_blit(const void *, const u16 *, const u8 *, int, int) {}
WEAK void md_ntsc_blit(const void *, const u16 *, const u8 *, int, int) {}
