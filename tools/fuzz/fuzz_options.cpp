// Option values: the first byte picks the machine (bits 0-1) and what runs
// after the option reader (bits 2-7: 1 a frame of the CPUs and chips, 2 a
// frame rendered with sound, 3 a reload with the new values, which rebuilds
// the machine; anything else nothing more), then pairs of (option index,
// choice); a choice of 0xF0 or more takes a string of that many-0xEF bytes
// from the input instead of one of the declared values. Then the host
// reports an update and the options are read. The frame or reload runs
// only when the input's bytes sum to a multiple of 16 (fuzz_frame_granted);
// else the option reader alone runs.
#include "fuzz_host.h"
#include <cstring>
#include "host/libretro_host.h"

// a frame or a reload costs many option reads: one mutant in this many of
// an input that asks for one gets it
#define AFTER_ONE_IN 16

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz_host_init();
  // another machine starts with the default values
  fuzz_variables.clear();
  if (!fuzz_machine(data[0], false)) return 0;
  if (fuzz_options.empty()) return 0;
  size_t at = 1;
  while (at + 2 <= size) {
    const fuzz_option &o = fuzz_options[data[at] % fuzz_options.size()];
    unsigned choice = data[at + 1];
    at += 2;
    if (choice >= 0xF0 || o.values.empty()) {
      size_t len = choice >= 0xF0 ? choice - 0xEF : 1;
      std::string v;
      for (size_t i = 0; i < len && at < size; i++, at++) v += (char)data[at];
      fuzz_variables[o.key] = v;
    } else {
      fuzz_variables[o.key] = o.values[choice % o.values.size()];
    }
  }
  // the save memory the host would write out must survive an option
  // change (the programs never write it themselves; run as another
  // console's code they may, so a forced console is not checked)
  // (filled and compared with whole-block calls: a loop here would be
  // traced byte by byte and cost more than the rest of the input)
  static std::vector<uint8_t> pattern;
  if (pattern.empty())
    for (size_t i = 0; i < 0x10000; i++) pattern.push_back((uint8_t)(i * 7 + 3));
  uint8_t *save = (uint8_t *)retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
  size_t save_size = retro_get_memory_size(RETRO_MEMORY_SAVE_RAM);
  if (save_size > pattern.size()) save_size = pattern.size();
  if (save) memcpy(save, pattern.data(), save_size);
  fuzz_variable_update = true;
  unsigned then = data[0] >> 2;
  if (then >= 1 && then <= 3 && !fuzz_frame_granted(data, size, AFTER_ONE_IN)) then = 0;
  bool reload = then == 3;
  if (reload) fuzz_machine(data[0], true);
  if (then == 1 || then == 2) {
    fuzz_av_enable = then == 2 ? FUZZ_AV_ALL : FUZZ_AV_LEAST;
    fuzz_run(1);
    fuzz_av_enable = FUZZ_AV_ALL;
  } else {
    // what the next frame would do first
    fuzz_variable_update = false;
    check_variables(false);
  }
  uint8_t *after = (uint8_t *)retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
  auto hw = fuzz_variables.find("vantrel_system_hw");
  bool same_console = hw == fuzz_variables.end() || hw->second == "auto";
  if (!reload && same_console && save && after) {
    size_t after_size = retro_get_memory_size(RETRO_MEMORY_SAVE_RAM);
    if (memcmp(after, pattern.data(), save_size < after_size ? save_size : after_size)) __builtin_trap();
  }
  return 0;
}
