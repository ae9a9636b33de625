// Controllers: one byte for the machine (bit 2: gun cursor drawn, bit 3:
// guns read the touchscreen), two bytes choosing each port's device, then
// the answers the host gives to every input state call, two bytes each,
// used in turn over a few frames.
#include "fuzz_host.h"

static const uint8_t *answers;
static size_t answer_count, next_answer;

static int16_t answer(unsigned, unsigned, unsigned, unsigned)
{
  if (!answer_count)
    return 0;
  const uint8_t *p = answers + 2 * (next_answer++ % answer_count);
  return (int16_t)(p[0] | p[1] << 8);
}

// a base device type, plain or one of its first eight subtypes, or any id
static unsigned device_of(uint8_t b)
{
  static const unsigned bases[] = {RETRO_DEVICE_NONE, RETRO_DEVICE_JOYPAD, RETRO_DEVICE_MOUSE,
                                   RETRO_DEVICE_LIGHTGUN, RETRO_DEVICE_ANALOG, RETRO_DEVICE_POINTER,
                                   RETRO_DEVICE_KEYBOARD};
  if (b == 0xFF)
    return 0xFFFFFFFFu;
  unsigned base = bases[b % 7];
  unsigned sub = (b / 7) % 9;
  return sub ? RETRO_DEVICE_SUBCLASS(base, sub - 1) : base;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 3)
    return 0;
  fuzz_host_init();
  fuzz_variables.clear();
  fuzz_variables["vantrel_gun_cursor"] = (data[0] & 4) ? "enabled" : "disabled";
  fuzz_variables["vantrel_gun_input"] = (data[0] & 8) ? "touchscreen" : "lightgun";
  if (!fuzz_machine(data[0], true))
    return 0;
  retro_set_controller_port_device(0, device_of(data[1]));
  retro_set_controller_port_device(1, device_of(data[2]));
  answers = data + 3;
  answer_count = (size - 3) / 2;
  next_answer = 0;
  fuzz_input_state = answer;
  fuzz_run(3);
  fuzz_input_state = nullptr;
  fuzz_variables.clear();
  return 0;
}
