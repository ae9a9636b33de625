// 2-, 3- and 6-button control pads, and the adapters that reuse the pad
// logic: the 4-Way Play, the Master Tap and the cartridge pad connectors.
#include "input/input.h"
#include <cstring>
#include "core/system.h"
#include "m68k/m68k.h"
#include "z80/z80.h"

struct pad_protocol_state {
  u8 th_level;    // 0x40 high (also when TH is an input), 0 low
  u8 counter;     // 6-button sequence: 0, 2, 4, 6, 8
  u8 timeout;     // lines since the last counted TH rise
  u32 th_release; // pad answers as TH low until this time (0 = none)
};

struct master_tap_state {
  u8 output_latch;
  u8 selected_pad;
};

static pad_protocol_state gamepad[8];
static u8 latch; // 4-Way Play: bits 0-1 pad, bit 2 none
static master_tap_state flipflop[2];

// Lines after the last counted rise before a 6-button pad falls back.
#define PAD_6B_TIMEOUT_LINES 26
// Master clocks a released TH still reads as low on the data lines.
#define PAD_TH_RELEASE_DELAY 172

// Master clocks of the current frame, from the processor that owns the
// ports: the 68000 on the 68000 machines, the Z80 everywhere else.
static inline u32 pad_time(void) { return (is_68k_machine()) ? m68k.cycle_count : Z80.cycle_count; }

void gamepad_power_on(void) {
  memset(gamepad, 0, sizeof(gamepad));
  latch = 0;
  memset(flipflop, 0, sizeof(flipflop));
}

void gamepad_reset(int slot) {
  gamepad[slot].th_level = 0x40;
  gamepad[slot].counter = 0;
  gamepad[slot].timeout = 0;
  gamepad[slot].th_release = 0;
  latch = 0;
  flipflop[slot >> 2].output_latch = 0;
  flipflop[slot >> 2].selected_pad = 0;
}

void gamepad_refresh(int slot) {
  pad_protocol_state &r = gamepad[slot];
  u8 t = r.timeout;
  r.timeout = t + 1;
  if (t >= PAD_6B_TIMEOUT_LINES) {
    r.counter = 0;
    r.timeout = 0;
  }
}

void gamepad_end_frame(int slot, u32 length) {
  pad_protocol_state &r = gamepad[slot];
  r.th_release = (r.th_release > length) ? r.th_release - length : 0;
}

// Protocol state of the pads and adapters for the image's extension: TH
// level, 6-button sequence and time-out, release time, adapter latches.
int gamepad_extra_save(u8 *p) {
  int n = 0;
  for (const pad_protocol_state &r : gamepad) {
    p[n++] = r.th_level;
    p[n++] = r.counter;
    p[n++] = r.timeout;
    memcpy(p + n, &r.th_release, 4);
    n += 4;
  }
  p[n++] = latch;
  for (const master_tap_state &t : flipflop) {
    p[n++] = t.output_latch;
    p[n++] = t.selected_pad;
  }
  return n;
}

void gamepad_extra_load(const u8 *p, int len) {
  if (len != PAD_EXTRA_BYTES) return;
  int n = 0;
  for (pad_protocol_state &r : gamepad) {
    r.th_level = p[n++] & 0x40;
    r.counter = p[n++] & 0x0E;
    if (r.counter > 8) r.counter = 8;
    r.timeout = p[n++];
    memcpy(&r.th_release, p + n, 4);
    n += 4;
  }
  latch = p[n++] & 7;
  for (master_tap_state &t : flipflop) {
    t.output_latch = p[n++];
    t.selected_pad = p[n++] & 3;
  }
}

// Pad response of a slot: the line byte with pressed buttons low.
static u8 gamepad_read(int slot) {
  const pad_protocol_state &r = gamepad[slot];
  u32 p = input.buttons[slot];
  u32 f = r.th_level | 0x3F;
  u32 step = (f >> 6) | r.counter;
  if (pad_time() < r.th_release) step &= ~1u;

  u32 q;
  u32 a_start = (p >> 2) & 0x30; // A on TL, START on TR
  switch (step) {
    case 4: q = 0x0F | a_start; break;
    case 6: q = a_start; break;
    case 7: q = ((p >> 8) & 0x0F) | (p & 0x30); break;
    default:
      if (step & 1)
        q = p & 0x3F;
      else
        q = (p & 0x03) | 0x0C | a_start;
      break;
  }
  return (u8)(~q & f);
}

// Pad write rule: only TH matters. A driven rise counts for a 6-button
// pad; a release from low keeps the low data for a short while.
static void gamepad_write(int slot, u8 data, u8 mask) {
  pad_protocol_state &r = gamepad[slot];
  if (mask & 0x40) {
    r.th_release = 0;
    if (input.device_kind[slot] == DEV_PAD_6B && r.counter < 8 && (data & 0x40) && r.th_level == 0) {
      r.timeout = 0;
      r.counter += 2;
    }
    r.th_level = data & 0x40;
  } else {
    if (r.th_level == 0) r.th_release = pad_time() + PAD_TH_RELEASE_DELAY;
    r.th_level = 0x40;
  }
}

u8 gamepad_1_read(void) { return gamepad_read(0); }
u8 gamepad_2_read(void) { return gamepad_read(4); }
void gamepad_1_write(u8 data, u8 mask) { gamepad_write(0, data, mask); }
void gamepad_2_write(u8 data, u8 mask) { gamepad_write(4, data, mask); }

// 4-Way Play: port 2 selects the pad, port 1 reads it.
u8 wayplay_1_read(void) {
  if (latch & 4) return 0x7C;
  return gamepad_read(latch & 3);
}

void wayplay_1_write(u8 data, u8 mask) { gamepad_write(latch & 3, data, mask); }

u8 wayplay_2_read(void) { return 0x7F; }

void wayplay_2_write(u8 data, u8 mask) {
  u8 v = (u8)(data | ~mask);
  if ((v & 3) == 0) latch = (v >> 4) & 7;
}

// Master Tap: each falling TH edge selects the next of four 2-button pads.
static u8 mastertap_read(int port) { return gamepad_read(port * 4 + flipflop[port].selected_pad); }

static void mastertap_write(int port, u8 data, u8 mask) {
  master_tap_state &t = flipflop[port];
  u8 v = (data & mask) | (t.output_latch & ~mask);
  if ((t.output_latch & 0x40) && !(v & 0x40)) t.selected_pad = (t.selected_pad + 1) & 3;
  t.output_latch = v;
}

u8 mastertap_1_read(void) { return mastertap_read(0); }
u8 mastertap_2_read(void) { return mastertap_read(1); }
void mastertap_1_write(u8 data, u8 mask) { mastertap_write(0, data, mask); }
void mastertap_2_write(u8 data, u8 mask) { mastertap_write(1, data, mask); }

// Cartridge pad connectors: slot 5 in bits 0-6 (bit 6 its TH), slot 6 in
// bits 8-13.
u16 jcart_read(u32 address) { return (u16)((gamepad_read(5) & 0x7F) | ((gamepad_read(6) & 0x3F) << 8)); }

void jcart_write(u32 address, u32 data) {
  u8 th = (data & 1) << 6;
  gamepad_write(5, th, 0x40);
  gamepad_write(6, th, 0x40);
}
