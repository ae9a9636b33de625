// Paddle Control: the knob position as two nibbles chosen by TH (export
// consoles) or alternating on every read (Japanese consoles).
#include "input/input.h"
#include "core/system.h"

static u8 paddle[2]; // TH output latch per port

void paddle_reset(int slot) {
  paddle[slot >> 2] = 0x40;
  input.analog_xy[slot][0] = 128;
}

static u8 paddle_read(int port) {
  int slot = port * 4;
  u8 base = (input.buttons[slot] & BTN_B) ? 0x60 : 0x70;
  if (!(region_code & 0x80)) paddle[port] ^= 0x40;
  u8 x = (u8)input.analog_xy[slot][0];
  if (paddle[port] & 0x40) return base | (x >> 4);
  return (base | (x & 0x0F)) & 0x5F;
}

static void paddle_write(int port, u8 data, u8 mask) { paddle[port] = (data & mask) | (paddle[port] & ~mask); }

u8 paddle_1_read(void) { return paddle_read(0); }
u8 paddle_2_read(void) { return paddle_read(1); }
void paddle_1_write(u8 data, u8 mask) { paddle_write(0, data, mask); }
void paddle_2_write(u8 data, u8 mask) { paddle_write(1, data, mask); }

// Protocol latches for the save image's extension.
input_latches paddle_latches(void) { return {&paddle, (int)sizeof(paddle), nullptr}; }
