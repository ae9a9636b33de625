// Activator: sixteen sensors sent as four nibbles clocked by D0 changes,
// restarted by any TH change; D0 is echoed on D1.
#include "input/input.h"

struct activator_state {
  u8 output_latch; // lines driven by the console
  u8 step;         // 0-4
};

static activator_state activator[2];

void activator_reset(int port) {
  activator[port].output_latch = 0x40;
  activator[port].step = 0;
}

static u8 activator_read(int port) {
  const activator_state &a = activator[port];
  u32 q = ~input.buttons[port * 4] & 0xFFFF; // active sensor reads 0
  u8 e = (a.output_latch & 1) << 1;
  if (a.step == 0) return e | 0x04;
  return e | (((q >> ((a.step - 1) * 4)) & 0x0F) << 2);
}

static void activator_write(int port, u8 data, u8 mask) {
  activator_state &a = activator[port];
  u8 v = (data & mask) | (a.output_latch & ~mask);
  u8 c = v ^ a.output_latch;
  if (c & 0x40)
    a.step = 0;
  else if ((c & 0x01) && a.step < 4)
    a.step++;
  a.output_latch = v;
}

u8 activator_1_read(void) { return activator_read(0); }
u8 activator_2_read(void) { return activator_read(1); }
void activator_1_write(u8 data, u8 mask) { activator_write(0, data, mask); }
void activator_2_write(u8 data, u8 mask) { activator_write(1, data, mask); }

// Protocol latches for the save image's extension, brought into range
// after a load.
static void activator_latches_check(void) {
  for (activator_state &a : activator)
    if (a.step > 4) a.step = 0;
}

input_latches activator_latches(void) { return {&activator, (int)sizeof(activator), activator_latches_check}; }
