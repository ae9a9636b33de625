// Drawing-tablet cartridge of the SG-1000, read through the cartridge's
// registers: axis select and busy flag, coordinate and pen state.
#include "input/input.h"
#include <cstring>

struct drawing_tablet_state {
  u8 axis; // 0 = x, 1 = y
  u8 busy;
};

static drawing_tablet_state tablet;

void terebi_oekaki_reset(void)
{
  tablet.axis = 1;
  tablet.busy = 1;
  input.analog_xy[0][0] = 128;
  input.analog_xy[0][1] = 128;
}

u16 terebi_oekaki_read(void)
{
  u16 r = (u16)((tablet.busy << 15) | (u16)input.analog_xy[0][tablet.axis]);
  if (!(input.buttons[0] & BTN_B))
    r |= 0x100; // pen up
  tablet.busy = 0;
  return r;
}

void terebi_oekaki_write(u32 data)
{
  tablet.axis = (data & 1) ^ 1;
  tablet.busy = 1;
}

// Protocol latches for the save image's extension.
int terebi_oekaki_extra_save(u8 *p)
{
  memcpy(p, &tablet, sizeof(tablet));
  return (int)sizeof(tablet);
}

void terebi_oekaki_extra_load(const u8 *p)
{
  memcpy(&tablet, p, sizeof(tablet));
  tablet.axis &= 1;
}
