// Controllers and the protocols of the devices behind the ports. Input: one
// byte for the machine (bit 2: gun cursor drawn, bit 3: guns read the
// touchscreen, bits 4-7 = 1: a frame runs at the end), two bytes choosing
// each port's device, a byte n and n 16-bit answers the host gives to the
// input state calls (used in turn), then operations of two bytes (op,
// value) made on the console's I/O ports as a game's code makes them, so
// that every device sees its handshakes, counters and time-outs:
//   op & 7 = 0 write a data port (port: op bit 3), or the 8-bit I/O control
//            port; 1 write a control port, or a Game Gear register (op bits
//            4-6); 2 read a data port, or an 8-bit port (op bit 3); 3 let
//            value x 8 master clocks pass; 4 the host is polled; 5 the
//            devices' per-frame refresh; 6 read a Game Gear register; 7 the
//            devices' end of frame after value x 256 clocks.
#include "fuzz_host.h"
#include "host/libretro_host.h"
#include "core/io_ctrl.h"
#include "core/system.h"
#include "m68k/m68k.h"
#include "z80/z80.h"

static const uint8_t *answers;
static size_t answer_count, next_answer;

static int16_t answer(unsigned, unsigned, unsigned, unsigned) {
  if (!answer_count) return 0;
  const uint8_t *p = answers + 2 * (next_answer++ % answer_count);
  return (int16_t)(p[0] | p[1] << 8);
}

// a base device type, plain or one of its first eight subtypes, or any id
static unsigned device_of(uint8_t b) {
  static const unsigned bases[] = {RETRO_DEVICE_NONE,     RETRO_DEVICE_JOYPAD, RETRO_DEVICE_MOUSE,
                                   RETRO_DEVICE_LIGHTGUN, RETRO_DEVICE_ANALOG, RETRO_DEVICE_POINTER,
                                   RETRO_DEVICE_KEYBOARD};
  if (b == 0xFF) return 0xFFFFFFFFu;
  unsigned base = bases[b % 7];
  unsigned sub = (b / 7) % 9;
  return sub ? RETRO_DEVICE_SUBCLASS(base, sub - 1) : base;
}

static void port_operation(uint8_t op, uint8_t value, bool md) {
  unsigned p = (op >> 3) & 1;
  switch (op & 7) {
    case 0:
      if (md)
        io_68k_write(IO_DATA_1 + p, value);
      else
        io_z80_write(1, value, Z80.cycle_count);
      break;
    case 1:
      if (md)
        io_68k_write(IO_CTRL_1 + p, value);
      else if (system_hw == HW_GAME_GEAR)
        io_gg_write((op >> 4) & 7, value);
      break;
    case 2:
      if (md)
        io_68k_read(IO_DATA_1 + p);
      else
        io_z80_read(p);
      break;
    case 3:
      m68k.cycle_count += value * 8u;
      Z80.cycle_count += value * 8u;
      break;
    case 4: osd_input_update(); break;
    case 5: input_refresh(); break;
    case 6:
      if (system_hw == HW_GAME_GEAR) io_gg_read(value & 7);
      break;
    default: input_end_frame(value * 256u); break;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  fuzz_host_init();
  if (!fuzz_machine(data[0], false)) return 0;
  fuzz_variables.clear();
  fuzz_variables["vantrel_gun_cursor"] = (data[0] & 4) ? "enabled" : "disabled";
  fuzz_variables["vantrel_gun_input"] = (data[0] & 8) ? "touchscreen" : "lightgun";
  check_variables(false);
  // each choice sets the devices up afresh, so nothing of an earlier input stays
  retro_set_controller_port_device(0, device_of(data[1]));
  retro_set_controller_port_device(1, device_of(data[2]));
  io_reset();
  size_t at = 3;
  size_t n = at < size ? data[at++] : 0;
  if (n > (size - at) / 2) n = (size - at) / 2;
  answers = data + at;
  answer_count = n;
  next_answer = 0;
  at += 2 * n;
  fuzz_input_state = answer;
  bool md = (system_hw & HW_MASK_68K) == HW_MEGA_DRIVE;
  u32 m68k_start = m68k.cycle_count, z80_start = Z80.cycle_count;
  for (; at + 2 <= size; at += 2) port_operation(data[at], data[at + 1], md);
  m68k.cycle_count = m68k_start;
  Z80.cycle_count = z80_start;
  if ((data[0] >> 4) == 1) {
    fuzz_av_enable = FUZZ_AV_LEAST;
    fuzz_run(1);
    fuzz_av_enable = FUZZ_AV_ALL;
  }
  fuzz_input_state = nullptr;
  fuzz_variables.clear();
  return 0;
}
