// Cheat codes: one byte for the machine (bits 0-1) and how they are applied
// (bits 2-5: 1 over a frame of the CPUs and chips, 2 over a frame rendered
// with sound, anything else once by the per-frame hooks alone, without
// running the machine), then lines, each given to retro_cheat_set (first
// character's low bit: enabled). The codes are reset afterwards. The frame
// runs only when the input's bytes sum to a multiple of 16
// (fuzz_frame_granted); else the hooks alone run.
#include "fuzz_host.h"
#include "host/libretro_host.h"

// a frame costs many hook passes: one mutant in this many of an input that
// asks for one runs it
#define FRAME_ONE_IN 16

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz_host_init();
  if (!fuzz_machine(data[0], false)) return 0;
  std::string rest((const char *)data + 1, size - 1);
  unsigned index = 0;
  size_t start = 0;
  while (start <= rest.size() && index < 64) {
    size_t nl = rest.find('\n', start);
    std::string line = rest.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    bool enabled = line.empty() || (line[0] & 1);
    if (!line.empty()) line.erase(0, 1);
    retro_cheat_set(index++, enabled, line.c_str());
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  unsigned frame = (data[0] >> 2) & 15;
  if ((frame == 1 || frame == 2) && fuzz_frame_granted(data, size, FRAME_ONE_IN)) {
    fuzz_av_enable = frame == 2 ? FUZZ_AV_ALL : FUZZ_AV_LEAST;
    fuzz_run(1);
    fuzz_av_enable = FUZZ_AV_ALL;
  } else {
    // what a frame does with the codes: RAM codes written, 8-bit ROM codes
    // laid over the banks mapped now
    RAMCheatUpdate();
    ROMCheatUpdate();
  }
  retro_cheat_reset();
  return 0;
}
