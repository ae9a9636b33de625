// Player slots: which device sits in each of the eight slots, and the
// per-line and per-frame hooks of the devices that keep time.
#include "input/input.h"
#include "core/speed.h"
#include <cstring>
#include "host/config.h"
#include "core/system.h"
#include "core/loadrom.h"
#include "cart/md_cart.h"

input_state input;

// Automatic pad kind: six buttons when a Mega Drive header lists the
// 6-button pad, three otherwise; two buttons for every 8-bit file.
static u8 auto_pad_kind(void) {
  if (romtype & 0x80) return (rominfo.peripheral_mask & 0x02) ? DEV_PAD_6B : DEV_PAD_3B;
  return DEV_PAD_2B;
}

// A pad alone on a port.
static u8 single_pad(int player, u8 a) {
  u8 kind = config.pads[player].pad_kind;
  return (kind == PAD_KIND_AUTO) ? a : (kind & 3);
}

// A pad behind a multi-tap or on a cartridge connector: 3 or 6 buttons.
static u8 multi_pad(int player, u8 a) {
  u8 kind = config.pads[player].pad_kind;
  return (kind == PAD_KIND_AUTO) ? (a & 1) : (kind & 1);
}

// Single devices that a port kind puts into the port's first slot.
static u8 single_device(u8 kind) {
  switch (kind) {
    case PORT_MOUSE: return DEV_MOUSE;
    case PORT_XE_1AP: return DEV_XE_1AP;
    case PORT_ACTIVATOR: return DEV_ACTIVATOR;
    case PORT_LIGHT_PHASER: return DEV_LIGHT_GUN;
    case PORT_PADDLE: return DEV_PADDLE;
    case PORT_SPORTS_PAD: return DEV_SPORTS_PAD;
    case PORT_GRAPHIC_BOARD: return DEV_GRAPHIC_BOARD;
    default: return DEV_NONE;
  }
}

// Cartridge flags that attach devices. A Mega CD's record holds the CD
// hardware, and no disc-era cartridge carries a tablet or pad connectors.
static u8 cart_extra_hw(void) { return (system_hw == HW_MEGA_CD) ? 0 : ext.md_cart.extra_hw; }

static input_latches (*const device_latches[])(void) = {
    mouse_latches,         lightgun_latches,      sportspad_latches, activator_latches,  xe_1ap_latches,
    graphic_board_latches, terebi_oekaki_latches, paddle_latches,    teamplayer_latches,
};

// The devices of port p from slot 4 * p on; n counts the pads and devices
// connected so far, which numbers the next ones. The light guns go only on
// port 2, and the 4-Way Play takes both ports from port 1.
static void connect_port(int p, u8 a, int &n) {
  const int base = 4 * p;
  u8 kind = input.port_kind[p];
  switch (kind) {
    case PORT_GAMEPAD:
      input.device_kind[base] = single_pad(n, a);
      n++;
      break;
    case PORT_MOUSE:
    case PORT_XE_1AP:
    case PORT_ACTIVATOR:
    case PORT_LIGHT_PHASER:
    case PORT_PADDLE:
    case PORT_SPORTS_PAD:
    case PORT_GRAPHIC_BOARD:
      input.device_kind[base] = single_device(kind);
      n++;
      break;
    case PORT_MENACER:
      if (!p) break;
      input.device_kind[4] = DEV_LIGHT_GUN;
      n++;
      break;
    case PORT_JUSTIFIERS:
      if (!p) break;
      input.device_kind[4] = DEV_LIGHT_GUN;
      input.device_kind[5] = DEV_LIGHT_GUN;
      n += 2;
      break;
    case PORT_MASTER_TAP:
      for (int i = 0; i < 4; i++) input.device_kind[base + i] = DEV_PAD_2B;
      n += 4;
      break;
    case PORT_WAY_PLAY:
      if (p) break;
      [[fallthrough]];
    case PORT_TEAM_PLAYER:
      for (int i = 0; i < 4; i++) input.device_kind[base + i] = multi_pad(n + i, a);
      n += 4;
      if (kind == PORT_TEAM_PLAYER) teamplayer_init(p);
      break;
    default: break;
  }
}

void input_init(void) {
  // No device keeps anything of an earlier load or controller set-up; the
  // devices connected now are reset after this.
  gamepad_power_on();
  for (auto latches : device_latches) {
    input_latches l = latches();
    memset(l.bytes, 0, (size_t)l.size);
  }
  for (int i = 0; i < 8; i++) {
    input.device_kind[i] = DEV_NONE;
    input.buttons[i] = 0;
  }

  if (system_hw == HW_PICO) {
    input.device_kind[0] = DEV_PICO_PEN;
    return;
  }
  u8 extra = cart_extra_hw();
  if (extra & EXTRA_DRAWING_TABLET) {
    input.device_kind[0] = DEV_DRAWING_TABLET;
    return;
  }

  u8 a = auto_pad_kind();
  int n = 0;

  connect_port(0, a, n);
  connect_port(1, a, n);

  if ((extra & EXTRA_JCART) && n < 8) {
    input.device_kind[5] = multi_pad(n, a);
    n++;
    if (n < 8) input.device_kind[6] = multi_pad(n, a);
  }
}

void input_reset(void) {
  for (int i = 0; i < 8; i++) {
    switch (input.device_kind[i]) {
      case DEV_PAD_3B:
      case DEV_PAD_6B:
      case DEV_PAD_2B: gamepad_reset(i); break;
      case DEV_MOUSE: mouse_reset(i); break;
      case DEV_LIGHT_GUN: lightgun_reset(i); break;
      case DEV_PADDLE: paddle_reset(i); break;
      case DEV_SPORTS_PAD: sportspad_reset(i); break;
      case DEV_GRAPHIC_BOARD: graphic_board_reset(i); break;
      case DEV_DRAWING_TABLET: terebi_oekaki_reset(); break;
      case DEV_XE_1AP: xe_1ap_reset(i); break;
      case DEV_ACTIVATOR: activator_reset(i >> 2); break;
      default: break;
    }
  }
  for (int p = 0; p < 2; p++)
    if (input.port_kind[p] == PORT_TEAM_PLAYER) teamplayer_reset(p);
}

input_line_watch input_line;

void input_watch_slots(void) {
  u32 kinds[2];
  memcpy(kinds, input.device_kind, sizeof kinds);
  if (!input_line.valid || kinds[0] != input_line.kinds[0] || kinds[1] != input_line.kinds[1] || speed.plain) {
    u8 pads = 0, guns = 0;
    for (int i = 0; i < 8; i++) {
      pads |= (u8)((input.device_kind[i] == DEV_PAD_6B) << i);
      guns |= (u8)((input.device_kind[i] == DEV_LIGHT_GUN) << i);
    }
    input_line.kinds[0] = kinds[0];
    input_line.kinds[1] = kinds[1];
    input_line.pads = pads;
    input_line.followers = pads | guns;
    input_line.valid = true;
  }
}

void input_refresh_slots(void) {
  input_watch_slots();
  for (u32 m = input_line.followers; m; m &= m - 1) {
    const int i = __builtin_ctz(m);
    if ((input_line.pads >> i) & 1)
      gamepad_refresh(i);
    else
      lightgun_refresh(i);
  }
}

void input_end_frame(u32 length) {
  for (int i = 0; i < 8; i++)
    if (input.device_kind[i] <= DEV_PAD_6B) gamepad_end_frame(i, length);
}

// Ports without a device: every line high, writes ignored.
u8 dummy_read(void) { return 0x7F; }

void dummy_write(u8 data, u8 mask) {}

// Devices after the pads in the extension section, in this order.

int input_extra_save(u8 *p) {
  int n = gamepad_extra_save(p);
  for (auto latches : device_latches) {
    input_latches l = latches();
    state_copy_small(p + n, l.bytes, (size_t)l.size);
    n += l.size;
  }
  return n;
}

// Only a section of exactly today's size is taken; the pads come first.
void input_extra_load(const u8 *p, int len) {
  int n = PAD_EXTRA_BYTES;
  for (auto latches : device_latches) n += latches().size;
  if (len != n) return;
  gamepad_extra_load(p, PAD_EXTRA_BYTES);
  n = PAD_EXTRA_BYTES;
  for (auto latches : device_latches) {
    input_latches l = latches();
    memcpy(l.bytes, p + n, (size_t)l.size);
    if (l.check) l.check();
    n += l.size;
  }
}
