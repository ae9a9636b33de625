// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "core/system.h"
#include "core/loadrom.h"
#include "core/state.h"
#define WEAK __attribute__((weak))
WEAK u8 system_hw;
WEAK u8 system_bios;
WEAK u32 system_clock;
WEAK u8 region_code;
WEAK u8 vdp_pal;
WEAK u32 mcycles_vdp;
WEAK u8 reset_do_not_clear_buffers;
WEAK void system_init(void) {}
WEAK void system_reset(void) {}
WEAK void system_frame_gen(int) {}
WEAK void system_frame_scd(int) {}
WEAK void system_frame_sms(int) {}
WEAK rom_header_info rominfo;
WEAK u8 romtype;
WEAK int load_bios(int) { return 0; }
WEAK int load_rom(const char *) { return 0; }
WEAK void get_region(const char *) {}
WEAK const char * get_company(void) { return 0; }
WEAK const char * get_peripheral(int) { return 0; }
WEAK int state_load(unsigned char *) { return 0; }
WEAK int state_save(unsigned char *) { return 0; }
