// Light guns: the Mega Drive's Menacer and Justifiers (port 2) latch the
// HV counter and raise level 2 on the aimed line; the Light Phaser pulls
// TH low near the beam and latches the H counter from its port read.
#include "input/input.h"
#include "core/system.h"
#include "core/io_ctrl.h"
#include "host/host_services.h"
#include "video/vdp_ctrl.h"
#include "m68k/m68k.h"
#include "z80/z80.h"

struct light_gun_state {
  u8 line_state;  // Justifiers: lines driven; Phaser: latch toggle
  u8 active_slot; // gun served by the line hook
};

static light_gun_state lightgun;

// H counter by position in two-pixel steps, 256- and 320-pixel modes:
// the count runs up to its jump point, then on from the jump target.
struct hc_table {
  u8 v[210];
};

static constexpr hc_table make_hc_table(int size, int jump_at, int skip) {
  hc_table t = {};
  for (int i = 0; i < size; i++) t.v[i] = (u8)(i < jump_at ? i : i + skip);
  return t;
}

static constexpr hc_table hc_256 = make_hc_table(171, 148, 85);
static constexpr hc_table hc_320 = make_hc_table(210, 183, 46);

void lightgun_reset(int slot) {
  lightgun.line_state = 0x40;
  lightgun.active_slot = 4;
  input.analog_xy[slot][0] = bitmap.viewport.active_w / 2;
  input.analog_xy[slot][1] = bitmap.viewport.active_h / 2;
}

void lightgun_refresh(int slot) {
  if (slot != lightgun.active_slot) return;
  int v = v_counter;
  if (v == input.analog_xy[slot][1] + input.gun_y_offset && v < bitmap.viewport.active_h) {
    if (!(io_reg[5] & 0x80)) return;
    int x = input.analog_xy[slot][0];
    if (input.port_kind[1] == PORT_MENACER) x = (system_hw == HW_MEGA_CD) ? x * 304 / 320 : x * 289 / 320;
    if (reg[11] & VDP_R11_EXT_INT_ON) m68k_update_irq(2);
    int pos = x / 2 + input.gun_x_offset;
    if (pos < 0) pos = 0;
    u32 h = (reg[12] & VDP_R12_H40) ? hc_320.v[pos % 210] : hc_256.v[pos % 171];
    hvc_latch = ((u32)v << 8) | ((reg[0] & VDP_R0_HVC_LATCH) ? HVC_LATCHED : HVC_GUN_LATCHED) | h;
  } else if (hvc_latch & HVC_GUN_LATCHED) {
    hvc_latch = 0;
  }
}

static u8 phaser_read(int slot, u8 dir_bit) {
  u8 r = 0x7F;
  if (input.buttons[slot] & BTN_A) r &= ~0x10;
  if (io_reg[15] & dir_bit) {
    int x = input.analog_xy[slot][0];
    int y = input.analog_xy[slot][1];
    int dy = y - (int)v_counter;
    if (dy >= -5 && dy <= 5) {
      int h = hctab ? hctab[(Z80.cycle_count + Z80_IO_ACCESS_MCLK) % MCLK_PER_LINE] : 0;
      int dx = x - 2 * h;
      if (dx >= -60 && dx <= 60) {
        r &= ~0x40;
        if (lightgun.line_state) {
          lightgun.line_state = 0;
          hvc_latch = (((x >> 1) + input.gun_x_offset) & 0xFF) | HVC_LATCHED;
        } else {
          lightgun.line_state = 1;
        }
      }
    }
  }
  return r;
}

u8 phaser_1_read(void) { return phaser_read(0, 0x02); }
u8 phaser_2_read(void) { return phaser_read(4, 0x08); }

u8 menacer_read(void) {
  u32 b = input.buttons[4] >> 4;
  return 0x40 | (b & 1) | (((b >> 2) & 1) << 1) | (((b >> 1) & 1) << 2) | (b & 8);
}

u8 justifier_read(void) {
  if (lightgun.line_state & 0x40) return 0x30;
  u32 p = input.buttons[lightgun.active_slot];
  return 0x70 | ((p & BTN_A) ? 0 : 1) | ((p & BTN_START) ? 0 : 2);
}

void justifier_write(u8 data, u8 mask) {
  lightgun.line_state = data & mask;
  lightgun.active_slot = 4 + (((data & mask) >> 5) & 1);
}

// Protocol latches for the save image's extension, brought into range
// after a load.
static void lightgun_latches_check(void) { lightgun.active_slot &= 7; }

input_latches lightgun_latches(void) { return {&lightgun, (int)sizeof(lightgun), lightgun_latches_check}; }
