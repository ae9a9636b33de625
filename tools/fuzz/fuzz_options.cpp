// Option values: the first byte picks the machine (bit 2: reload with the
// new values), then pairs of (option index, choice); a choice of 0xF0 or
// more takes a string of that many-0xEF bytes from the input instead of
// one of the declared values. Then the host reports an update and frames run.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  fuzz_host_init();
  if (!fuzz_machine(data[0], false))
    return 0;
  if (fuzz_options.empty())
    return 0;
  fuzz_variables.clear();
  size_t at = 1;
  while (at + 2 <= size) {
    const fuzz_option &o = fuzz_options[data[at] % fuzz_options.size()];
    unsigned choice = data[at + 1];
    at += 2;
    if (choice >= 0xF0 || o.values.empty()) {
      size_t len = choice >= 0xF0 ? choice - 0xEF : 1;
      std::string v;
      for (size_t i = 0; i < len && at < size; i++, at++)
        v += (char)data[at];
      fuzz_variables[o.key] = v;
    } else {
      fuzz_variables[o.key] = o.values[choice % o.values.size()];
    }
  }
  // the save memory the host would write out must survive an option
  // change (the programs never write it themselves; run as another
  // console's code they may, so a forced console is not checked)
  uint8_t *save = (uint8_t *)retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
  size_t save_size = retro_get_memory_size(RETRO_MEMORY_SAVE_RAM);
  for (size_t i = 0; save && i < save_size; i++)
    save[i] = (uint8_t)(i * 7 + 3);
  fuzz_variable_update = true;
  bool reload = data[0] & 4;
  if (reload)
    fuzz_machine(data[0], true);
  fuzz_run(2);
  uint8_t *after = (uint8_t *)retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
  auto hw = fuzz_variables.find("vantrel_system_hw");
  bool same_console = hw == fuzz_variables.end() || hw->second == "auto";
  if (!reload && same_console && save && after) {
    size_t after_size = retro_get_memory_size(RETRO_MEMORY_SAVE_RAM);
    for (size_t i = 0; i < save_size && i < after_size; i++)
      if (after[i] != (uint8_t)(i * 7 + 3))
        __builtin_trap();
  }
  return 0;
}
