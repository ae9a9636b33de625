// Content files: the first byte picks the extension, the rest is the file.
// Choices 8-10 write the rest as the boot ROM of a known program's console
// instead (Mega Drive, Master System, Game Gear) and turn boot ROMs on;
// 11-13 as the Game Genie, Action Replay or Sonic & Knuckles lock-on ROM
// (the upper chip too) in front of the Mega Drive program.
#include "fuzz_host.h"

static const char *const names[] = {"game.md",  "game.bin", "game.smd", "game.mdx",
                                    "game.gen", "game.sms", "game.gg",  "game.sg"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz_host_init();
  unsigned kind = data[0] % 14;
  std::string path;
  fuzz_variables.clear();
  if (kind < 8) {
    path = fuzz_write(names[kind], data + 1, size - 1);
  } else if (kind >= 11) {
    static const char *const lock_on[3] = {"game genie", "action replay (pro)", "sonic & knuckles"};
    if (kind == 11) {
      fuzz_write("ggenie.bin", data + 1, size - 1);
    } else if (kind == 12) {
      fuzz_write("areplay.bin", data + 1, size - 1);
    } else {
      fuzz_write("sk.bin", data + 1, size - 1);
      fuzz_write("sk2chip.bin", data + 1, size - 1);
    }
    fuzz_variables["vantrel_lock_on"] = lock_on[kind - 11];
    path = fuzz_known_program(0);
  } else {
    unsigned machine = kind - 8;
    if (machine == 0) {
      fuzz_write("bios_MD.bin", data + 1, size - 1);
    } else if (machine == 1) {
      for (const char *n : {"bios_E.sms", "bios_U.sms", "bios_J.sms"}) fuzz_write(n, data + 1, size - 1);
    } else {
      fuzz_write("bios.gg", data + 1, size - 1);
    }
    fuzz_variables["vantrel_bios"] = "enabled";
    path = fuzz_known_program(machine);
  }
  if (fuzz_load(path)) {
    fuzz_run(3);
    retro_unload_game();
  }
  fuzz_variables.clear();
  fuzz_clean_saves();
  return 0;
}
