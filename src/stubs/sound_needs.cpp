// Placeholders for what the sound stage needs from the CD hardware.
#include "cd/scd.h"
#define WEAK __attribute__((weak))
static s16 placeholder_last_audio[2];
WEAK void pcm_init(double, int) {}
WEAK void pcm_update(int) {}
WEAK void cdd_init(int) {}
WEAK void cdd_read_audio(unsigned int) {}
WEAK s16 *cdd_last_audio(void) { return placeholder_last_audio; }
