// Mega Mouse: a handshaken nibble packet of relative motion and buttons.
#include "input/input.h"

struct mouse_state {
  u8 output_latch; // TH and TR as driven by the console
  u8 step;         // 0-9
  u8 busy_reads;   // reads left with TL the inverse of TR
  u8 slot;         // slot whose motion and buttons are sent
};

static mouse_state mouse;

void mouse_reset(int slot) {
  mouse.output_latch = 0x60;
  mouse.step = 0;
  mouse.busy_reads = 0;
  mouse.slot = slot;
  input.analog_xy[slot][0] = 0;
  input.analog_xy[slot][1] = 0;
}

u8 mouse_read(void) {
  int x = input.analog_xy[mouse.slot][0];
  int y = input.analog_xy[mouse.slot][1];
  u8 n;
  switch (mouse.step) {
    case 0: n = 0x0; break;
    case 1: n = 0xB; break;
    case 2:
    case 3: n = 0xF; break;
    case 4: n = (x < 0 ? 1 : 0) | (y < 0 ? 2 : 0); break;
    case 5: n = (input.buttons[mouse.slot] >> 4) & 0x0F; break;
    case 6: n = (x >> 4) & 0x0F; break;
    case 7: n = x & 0x0F; break;
    case 8: n = (y >> 4) & 0x0F; break;
    default: n = y & 0x0F; break;
  }
  u8 tl = (mouse.output_latch & 0x20) >> 1;
  if (mouse.busy_reads == 0) return n | tl;
  mouse.busy_reads--;
  return n | (tl ^ 0x10);
}

void mouse_write(u8 data, u8 mask) {
  u8 v = (data & mask) | (mouse.output_latch & ~mask);
  u8 c = v ^ mouse.output_latch;
  if (c & 0x20) {
    if (mouse.step >= 1 && mouse.step <= 8) mouse.step++;
    mouse.busy_reads = 2;
  }
  if (c & 0x40) mouse.step = (mouse.output_latch & 0x40) ? 1 : 0;
  mouse.output_latch = v;
}

// Protocol latches for the save image's extension, brought into range
// after a load.
static void mouse_latches_check(void) {
  if (mouse.step > 9) mouse.step = 0;
  mouse.slot &= 7;
}

input_latches mouse_latches(void) { return {&mouse, (int)sizeof(mouse), mouse_latches_check}; }
