// Drawing-tablet cartridge of the SG-1000, read through the cartridge's
// registers: axis select and busy flag, coordinate and pen state.
#include "input/input.h"

struct drawing_tablet_state {
  u8 axis; // 0 = x, 1 = y
  u8 busy;
};

static drawing_tablet_state tablet;

void terebi_oekaki_reset(void) {
  tablet.axis = 1;
  tablet.busy = 1;
  input.analog_xy[0][0] = 128;
  input.analog_xy[0][1] = 128;
}

u16 terebi_oekaki_read(void) {
  u16 r = (u16)((tablet.busy << 15) | (u16)input.analog_xy[0][tablet.axis]);
  if (!(input.buttons[0] & BTN_B)) r |= 0x100; // pen up
  tablet.busy = 0;
  return r;
}

void terebi_oekaki_write(u32 data) {
  tablet.axis = (data & 1) ^ 1;
  tablet.busy = 1;
}

// Protocol latches for the save image's extension, brought into range
// after a load.
static void terebi_oekaki_latches_check(void) { tablet.axis &= 1; }

input_latches terebi_oekaki_latches(void) { return {&tablet, (int)sizeof(tablet), terebi_oekaki_latches_check}; }
