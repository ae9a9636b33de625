/*
 * Logs calls to other modules in wrap_log, by name in call order or as the last argument passed,
 * so a test can check what ran and with which values. The extern "C" names spell out the mangled
 * C++ symbols in the form the GNU linker's --wrap option redirects calls to. Entries add up until
 * clear() resets the log.
 */
#include "wraps.h"
#include "core/system.h"
#include "cart/sram.h"
#include "host/config.h"
#include "video/ntsc.h"
#include <cstring>

call_log wrap_log;
u8 wrap_scribble = 0xA5;

int call_log::count(const std::string &name) const {
  int n = 0;
  for (const auto &c : calls) n += (c == name);
  return n;
}

static void scribble(void) {
  // Skipped while no buffer is set; otherwise all 0x10000 bytes are overwritten, so the buffer
  // must hold at least 64 KB.
  if (sram.buffer) memset(sram.buffer, wrap_scribble, 0x10000);
}

extern "C" {
// clang-format off
void __wrap__Z11system_initv(void) { wrap_log.calls.push_back("system_init"); scribble(); }
void __wrap__Z12system_resetv(void) { wrap_log.calls.push_back("system_reset"); scribble(); }
int __wrap__Z10audio_initid(int, double) { wrap_log.calls.push_back("audio_init"); return 0; }
void __wrap__Z14audio_set_rateid(int, double) { wrap_log.calls.push_back("audio_set_rate"); }
void __wrap__Z10sound_initv(void) { wrap_log.calls.push_back("sound_init"); }
void __wrap__Z11sound_resetv(void) { wrap_log.calls.push_back("sound_reset"); }
// clang-format on
void __wrap__Z10psg_configjjj(unsigned, unsigned preamp, unsigned pan) {
  wrap_log.last_psg_preamp = preamp;
  wrap_log.last_psg_pan = pan;
}
// clang-format off
void __wrap__Z12YM2612Configh(u8 v) { wrap_log.last_variant = v; }
void __wrap__Z16OPN2_SetChipTypej(u32 t) { wrap_log.calls.push_back("OPN2_SetChipType"); wrap_log.last_chip_type = t; }
void __wrap__Z13sms_cart_initv(void) { wrap_log.calls.push_back("sms_cart_init"); scribble(); config.sms_fm_unit = 3; }
// clang-format on
void __wrap__Z10get_regionPKc(const char *) {
  wrap_log.calls.push_back("get_region");
  // The modulo keeps the index inside the five-entry table: with the default table, option 2 gives
  // 0xC0 and so vdp_pal 1, while option 3 gives 0x00 and vdp_pal 0.
  region_code = wrap_log.region_for_option[config.forced_region % 5];
  vdp_pal = (region_code == 0xC0 || region_code == 0x40) ? 1 : 0;
}
void __wrap__Z13sms_ntsc_initP14sms_ntsc_tablePK10ntsc_setup(sms_ntsc_table *, const ntsc_setup *setup) {
  wrap_log.calls.push_back("sms_ntsc_init");
  const ntsc_setup *presets[4] = {&sms_ntsc_monochrome, &sms_ntsc_composite, &sms_ntsc_svideo, &sms_ntsc_rgb};
  // Presets are matched by address, not content, so a setup that is none of these four objects
  // leaves -1.
  wrap_log.last_ntsc_preset = -1;
  for (int i = 0; i < 4; i++)
    if (setup == presets[i]) wrap_log.last_ntsc_preset = i;
}
void __wrap__Z12md_ntsc_initP13md_ntsc_tablePK10ntsc_setup(md_ntsc_table *, const ntsc_setup *) {
  wrap_log.calls.push_back("md_ntsc_init");
}
void __wrap__Z7io_initv(void) { wrap_log.calls.push_back("io_init"); }
void __wrap__Z15m68k_update_irqj(unsigned level) {
  if (level == 2) wrap_log.irq2_count++;
}
void __wrap__Z14RAMCheatUpdatev(void) { wrap_log.calls.push_back("RAMCheatUpdate"); }
}
