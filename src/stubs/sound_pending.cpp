// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "sound/sound.h"
// Supplies inert sound entry points so that callers link: the functions with a result return 0 and
// the others do nothing. FM access goes through three pointers, which start at local handlers that
// ignore their arguments.
#define WEAK __attribute__((weak))
WEAK sound_output snd;
WEAK int audio_init(int, double) { return 0; }
WEAK void audio_set_rate(int, double) {}
WEAK void audio_reset(void) {}
WEAK void audio_shutdown(void) {}
// Reports 0 and leaves the buffer unwritten, so its old contents must not be played as samples.
WEAK int audio_update(s16 *) { return 0; }
WEAK void sound_init(void) {}
WEAK void sound_reset(void) {}
WEAK int sound_context_save(u8 *) { return 0; }
WEAK int sound_context_load(u8 *) { return 0; }
WEAK void sound_update_fm_function_pointers(void) {}
WEAK void save_sound_buffer(void) {}
WEAK void restore_sound_buffer(void) {}
static void fm_reset_none(unsigned int) {}
static void fm_write_none(unsigned int, unsigned int, unsigned int) {}
static unsigned int fm_read_none(unsigned int, unsigned int) { return 0; }
// Starts non-null, so a call made before anything is assigned does nothing instead of jumping
// through null.
WEAK void (*fm_reset)(unsigned int cycles) = fm_reset_none;
WEAK void (*fm_write)(unsigned int cycles, unsigned int address, unsigned int data) = fm_write_none;
WEAK unsigned int (*fm_read)(unsigned int cycles, unsigned int address) = fm_read_none;
WEAK void psg_write(unsigned int, unsigned int) {}
WEAK void psg_config(unsigned int, unsigned int, unsigned int) {}
WEAK unsigned int YM2413Read(void) { return 0; }
WEAK void YM2612Config(u8) {}
WEAK void OPN2_SetChipType(u32) {}
