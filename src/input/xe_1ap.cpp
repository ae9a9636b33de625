// XE-1AP analog pad: after TH falls, eleven nibbles of buttons, stick and
// throttle, each presented for four reads with a TR busy handshake.
#include "input/input.h"

struct xe_1ap_state {
  u8 output_latch; // TH as driven by the console
  u8 phase;        // 0-10, 11 = idle
  u8 ack_countdown;
};

static xe_1ap_state xe_1ap[2];

#define XE_1AP_IDLE 11

void xe_1ap_reset(int slot) {
  xe_1ap_state &s = xe_1ap[slot >> 2];
  s.output_latch = 0x40;
  s.phase = XE_1AP_IDLE;
  s.ack_countdown = 0;
  input.analog_xy[slot][0] = 128;
  input.analog_xy[slot][1] = 128;
  input.analog_xy[slot + 1][0] = 128;
}

static u8 xe_1ap_read(int port) {
  xe_1ap_state &s = xe_1ap[port];
  int slot = port * 4;
  u32 p = input.buttons[slot];
  u32 np = ~p;
  u8 x = (u8)input.analog_xy[slot][0];
  u8 y = (u8)input.analog_xy[slot][1];
  u8 t = (u8)input.analog_xy[slot + 1][0];
  u8 n;
  switch (s.phase) {
    case 0: n = (np >> 10) & 0x0F; break;
    case 1:
      n = (np >> 4) & 0x03;
      if (!(p & 0x140)) n |= 0x04;
      if (!(p & 0x280)) n |= 0x08;
      break;
    case 2: n = x >> 4; break;
    case 3: n = y >> 4; break;
    case 5: n = t >> 4; break;
    case 6: n = x & 0x0F; break;
    case 7: n = y & 0x0F; break;
    case 9: n = t & 0x0F; break;
    case 10: n = (np >> 6) & 0x0F; break;
    case 4:
    case 8: n = 0; break;
    default: n = 0x0F; break;
  }
  u8 r = n | ((s.phase & 1) << 4);
  if (s.ack_countdown > 0) {
    if (s.ack_countdown >= 2) r |= 0x20;
    s.ack_countdown--;
    return r;
  }
  if (s.phase < XE_1AP_IDLE) {
    s.phase++;
    s.ack_countdown = 3;
  }
  return r;
}

static void xe_1ap_write(int port, u8 data, u8 mask) {
  xe_1ap_state &s = xe_1ap[port];
  u8 v = (data & mask) | (s.output_latch & ~mask);
  if ((s.output_latch & 0x40) && !(v & 0x40)) {
    s.phase = 0;
    s.ack_countdown = 3;
  }
  s.output_latch = v;
}

u8 xe_1ap_1_read(void) { return xe_1ap_read(0); }
u8 xe_1ap_2_read(void) { return xe_1ap_read(1); }
void xe_1ap_1_write(u8 data, u8 mask) { xe_1ap_write(0, data, mask); }
void xe_1ap_2_write(u8 data, u8 mask) { xe_1ap_write(1, data, mask); }

// Protocol latches for the save image's extension, brought into range
// after a load.
static void xe_1ap_latches_check(void) {
  for (xe_1ap_state &x : xe_1ap)
    if (x.phase > 11) x.phase = 11;
}

input_latches xe_1ap_latches(void) { return {&xe_1ap, (int)sizeof(xe_1ap), xe_1ap_latches_check}; }
