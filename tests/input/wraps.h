// Recorders standing in for the calls the option reader, the controller
// choice and the light guns make into other modules.
#pragma once
#include "core/shared.h"
#include <string>
#include <vector>

struct call_log {
  std::vector<std::string> calls;
  int irq2_count = 0;
  u32 last_chip_type = 0;
  u8 last_variant = 0xFF;
  unsigned last_psg_preamp = 0, last_psg_pan = 0;
  int last_ntsc_preset = -1;
  // What the stand-in region detection sets (region code, 50 Hz flag).
  u8 region_for_option[5] = {0x80, 0x80, 0xC0, 0x00, 0x40};
  void clear() { *this = call_log(); }
  int count(const std::string &name) const;
};

extern call_log wrap_log;
// Filled into the save buffer by the stand-in machine set-up, to show that
// a restart keeps the original contents.
extern u8 wrap_scribble;
