// Save states: a state of a known program, patched by the input, then
// loaded and run for a frame. Input: one byte for the machine, then patches
// of (length byte, three offset bytes, bytes).
#include "fuzz_host.h"
#include <cstring>

static std::vector<uint8_t> base[FUZZ_MACHINES];
static size_t used[FUZZ_MACHINES];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  fuzz_host_init();
  unsigned m = data[0] % FUZZ_MACHINES;
  bool reload = base[m].empty();
  if (!fuzz_machine(m, reload))
    return 0;
  size_t n = retro_serialize_size();
  if (reload) {
    fuzz_run(20);
    base[m].assign(n, 0);
    if (!retro_serialize(base[m].data(), n))
      __builtin_trap();
    used[m] = n;
    while (used[m] > 1 && base[m][used[m] - 1] == 0)
      used[m]--;
  }
  std::vector<uint8_t> image = base[m];
  size_t at = 1;
  while (at + 4 <= size) {
    size_t len = data[at] % 64 + 1;
    size_t off = (data[at + 1] | data[at + 2] << 8 | (size_t)data[at + 3] << 16) % (used[m] + 16);
    at += 4;
    for (size_t i = 0; i < len && at < size && off + i < n; i++, at++)
      image[off + i] = data[at];
  }
  if (retro_unserialize(image.data(), n))
    fuzz_run(1);
  return 0;
}
