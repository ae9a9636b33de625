// Cheat codes: one byte for the machine, then lines, each given to
// retro_cheat_set (first character's low bit: enabled), then a frame.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  fuzz_host_init();
  if (!fuzz_machine(data[0], false))
    return 0;
  std::string rest((const char *)data + 1, size - 1);
  unsigned index = 0;
  size_t start = 0;
  while (start <= rest.size() && index < 64) {
    size_t nl = rest.find('\n', start);
    std::string line = rest.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    bool enabled = line.empty() || (line[0] & 1);
    if (!line.empty())
      line.erase(0, 1);
    retro_cheat_set(index++, enabled, line.c_str());
    if (nl == std::string::npos)
      break;
    start = nl + 1;
  }
  fuzz_run(1);
  retro_cheat_reset();
  fuzz_run(1);
  return 0;
}
