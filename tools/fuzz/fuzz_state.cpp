// Save states: a state of a known program, patched by the input, then
// loaded and, when accepted and asked for, run for a frame. Input: one byte
// for the machine (bits 0-1) and the frame (bits 2-5: 1 a frame of the CPUs
// and chips only, 2 a frame rendered with sound, anything else none: the
// state loader alone, some ten times faster), then patches of (length byte,
// three offset bytes, bytes). The frame runs only when the input's bytes sum
// to a multiple of 16 (fuzz_frame_granted).
#include "fuzz_host.h"
#include <cstring>

// a frame costs some twenty loads (an SVP frame more): one frame input's
// mutant in this many runs it
#define FRAME_ONE_IN 16

static std::vector<uint8_t> base[FUZZ_MACHINES];
static size_t used[FUZZ_MACHINES];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz_host_init();
  unsigned m = data[0] % FUZZ_MACHINES;
  bool reload = base[m].empty();
  if (!fuzz_machine(m, reload)) return 0;
  size_t n = retro_serialize_size();
  if (reload) {
    fuzz_av_enable = FUZZ_AV_ALL;
    fuzz_run(20);
    base[m].assign(n, 0);
    if (!retro_serialize(base[m].data(), n)) __builtin_trap();
    used[m] = n;
    while (used[m] > 1 && base[m][used[m] - 1] == 0) used[m]--;
  }
  // the image is patched in place and mended afterwards: no copy of the
  // whole state per input
  static std::vector<uint8_t> image;
  static unsigned image_of = ~0u;
  if (image_of != m || image.size() != n) {
    image = base[m];
    image_of = m;
  }
  struct patch {
    size_t off, len;
  };
  patch patches[256];
  unsigned count = 0;
  size_t at = 1;
  while (at + 4 <= size && count < 256) {
    size_t len = data[at] % 64 + 1;
    size_t off = (data[at + 1] | data[at + 2] << 8 | (size_t)data[at + 3] << 16) % (used[m] + 16);
    at += 4;
    size_t i = 0;
    for (; i < len && at < size && off + i < n; i++, at++) image[off + i] = data[at];
    patches[count++] = {off, i};
  }
  unsigned frame = (data[0] >> 2) & 15;
  bool run = (frame == 1 || frame == 2) && fuzz_frame_granted(data, size, FRAME_ONE_IN);
  if (retro_unserialize(image.data(), n) && run) {
    fuzz_av_enable = frame == 2 ? FUZZ_AV_ALL : FUZZ_AV_LEAST;
    fuzz_run(1);
    fuzz_av_enable = FUZZ_AV_ALL;
  }
  for (unsigned k = 0; k < count; k++) memcpy(&image[patches[k].off], &base[m][patches[k].off], patches[k].len);
  return 0;
}
