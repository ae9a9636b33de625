// Sports Pad: absolute trackball position, one nibble per TH edge.
#include "input/input.h"

// Writes step the phase on TH edges and reads only look at it, so a nibble can be reread until the
// next edge.
struct sports_pad_state {
  u8 output_latch; // TH as driven by the console
  u8 phase;        // used modulo 4
};

static sports_pad_state sportspad[2];

void sportspad_reset(int slot) {
  // Slots 0 and 4 give ports 0 and 1.
  sportspad[slot >> 2].output_latch = 0x40;
  sportspad[slot >> 2].phase = 0;
  input.analog_xy[slot][0] = 128;
  input.analog_xy[slot][1] = 128;
}

static u8 sportspad_read(int port) {
  int slot = port * 4;
  u16 p = input.buttons[slot];
  u8 r = 0x70;
  if (p & BTN_B) r &= ~0x10;
  if (p & BTN_C) r &= ~0x20;
  u8 x = (u8)input.analog_xy[slot][0];
  u8 y = (u8)input.analog_xy[slot][1];
  // The first TH edge after reset gives phase 1, so the order is x high, x low, y high, y low: x =
  // 0x80 reads as 8, then 0.
  switch (sportspad[port].phase & 3) {
    case 0: return r | (y & 0x0F);
    case 1: return r | (x >> 4);
    case 2: return r | (x & 0x0F);
    default: return r | (y >> 4);
  }
}

static void sportspad_write(int port, u8 data, u8 mask) {
  sports_pad_state &s = sportspad[port];
  // Bits outside the mask keep their old level, so they make no edge.
  u8 v = (data & mask) | (s.output_latch & ~mask);
  if ((v ^ s.output_latch) & 0x40) s.phase++;
  s.output_latch = v;
}

u8 sportspad_1_read(void) { return sportspad_read(0); }
u8 sportspad_2_read(void) { return sportspad_read(1); }
void sportspad_1_write(u8 data, u8 mask) { sportspad_write(0, data, mask); }
void sportspad_2_write(u8 data, u8 mask) { sportspad_write(1, data, mask); }

// Protocol latches for the save image's extension.
input_latches sportspad_latches(void) { return {&sportspad, (int)sizeof(sportspad), nullptr}; }
