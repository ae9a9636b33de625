// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "host/config.h"
#include "host/libretro_host.h"
#include "host/fileio.h"
#define WEAK __attribute__((weak))
WEAK void retro_set_controller_port_device(unsigned, unsigned) {}
WEAK core_config config;
WEAK u32 retro_gun_mode;
WEAK void options_declare(retro_environment_t) {}
WEAK void controllers_declare(retro_environment_t) {}
WEAK void update_overclock(void) {}
WEAK void check_variables(bool) {}
WEAK void osd_input_update(void) {}
WEAK void draw_cursor(s16, s16, u16) {}
WEAK void ROMCheatUpdate(void) {}
WEAK void RAMCheatUpdate(void) {}
