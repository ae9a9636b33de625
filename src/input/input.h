// Emulated controllers: the shared input record and the port devices.
#pragma once
#include "core/shared.h"
#include "core/speed.h"
#include <string.h>

// port_kind: what is plugged into a control port.
enum {
  PORT_NONE = 0,
  PORT_GAMEPAD = 1,
  PORT_MOUSE = 2,
  PORT_MENACER = 3,
  PORT_JUSTIFIERS = 4,
  PORT_XE_1AP = 5,
  PORT_ACTIVATOR = 6,
  PORT_LIGHT_PHASER = 7,
  PORT_PADDLE = 8,
  PORT_SPORTS_PAD = 9,
  PORT_GRAPHIC_BOARD = 10,
  PORT_MASTER_TAP = 11,
  PORT_TEAM_PLAYER = 12,
  PORT_WAY_PLAY = 13
};

// device_kind: the device in one player slot.
enum {
  DEV_PAD_3B = 0,
  DEV_PAD_6B = 1,
  DEV_PAD_2B = 2,
  DEV_MOUSE = 3,
  DEV_LIGHT_GUN = 4,
  DEV_PADDLE = 5,
  DEV_SPORTS_PAD = 6,
  DEV_GRAPHIC_BOARD = 7,
  DEV_PICO_PEN = 8,
  DEV_DRAWING_TABLET = 9,
  DEV_XE_1AP = 10,
  DEV_ACTIVATOR = 11,
  DEV_NONE = 0xFF
};

// pad_button_bits (1 = pressed).
// clang-format off
enum {
  BTN_UP = 0x0001, BTN_DOWN = 0x0002, BTN_LEFT = 0x0004, BTN_RIGHT = 0x0008,
  BTN_B = 0x0010, BTN_C = 0x0020, BTN_A = 0x0040, BTN_START = 0x0080,
  BTN_Z = 0x0100, BTN_Y = 0x0200, BTN_X = 0x0400, BTN_MODE = 0x0800
};
// clang-format on

// Slots 0-3 belong to control port 1, slots 4-7 to control port 2.
struct input_state {
  u8 port_kind[2];
  u8 device_kind[8];
  u16 buttons[8];
  s16 analog_xy[8][2];
  s32 gun_x_offset;
  s32 gun_y_offset;
};

extern input_state input;
// Port kinds last chosen by the user (-1 = none), restored at the next load.
extern s32 old_system[2];

void input_init(void);
void input_reset(void);
void input_end_frame(u32 length);

// Once a line: only 6-button pads (time-out) and light guns follow the line.
// The slots that do are kept with the slot kinds they were found for; with
// none of them and the kinds unchanged the line costs a compare.
struct input_line_watch {
  u32 kinds[2]; // device_kind as last seen
  u8 followers; // slots with a device that follows the line
  u8 pads;      // those of them with a 6-button pad (the others: light guns)
  bool valid;
};
extern input_line_watch input_line;
void input_watch_slots(void);
void input_refresh_slots(void);

static inline void input_refresh(void) {
  u32 kinds[2];
  static_assert(sizeof kinds == sizeof input.device_kind, "one byte per slot");
  memcpy(kinds, input.device_kind, sizeof kinds);
  if (((kinds[0] ^ input_line.kinds[0]) | (kinds[1] ^ input_line.kinds[1]) | input_line.followers) == 0 &&
      input_line.valid && !speed.plain)
    return;
  input_refresh_slots();
}

// Once a frame, for its lines: whether any of them has a slot to refresh.
// The slot kinds change only between frames, so a frame without a slot
// that follows the line skips even the compare (with speed.plain every
// line refreshes).
static inline bool input_frame_follows(void) {
  input_watch_slots();
  return input_line.followers != 0 || speed.plain;
}

// Port line byte: bits 0-3 data lines, bit 4 TL, bit 5 TR, bit 6 TH,
// 1 = high level. A write takes (data, mask), mask bit 1 = console output.
typedef u8 (*port_read_fn)(void);
typedef void (*port_write_fn)(u8 data, u8 mask);

// clang-format off
u8 dummy_read(void);
void dummy_write(u8 data, u8 mask);
u8 gamepad_1_read(void);  void gamepad_1_write(u8 data, u8 mask);
u8 gamepad_2_read(void);  void gamepad_2_write(u8 data, u8 mask);
u8 mouse_read(void);      void mouse_write(u8 data, u8 mask);
u8 menacer_read(void);
u8 justifier_read(void);  void justifier_write(u8 data, u8 mask);
u8 xe_1ap_1_read(void);   void xe_1ap_1_write(u8 data, u8 mask);
u8 xe_1ap_2_read(void);   void xe_1ap_2_write(u8 data, u8 mask);
u8 activator_1_read(void); void activator_1_write(u8 data, u8 mask);
u8 activator_2_read(void); void activator_2_write(u8 data, u8 mask);
u8 phaser_1_read(void);
u8 phaser_2_read(void);
u8 paddle_1_read(void);   void paddle_1_write(u8 data, u8 mask);
u8 paddle_2_read(void);   void paddle_2_write(u8 data, u8 mask);
u8 sportspad_1_read(void); void sportspad_1_write(u8 data, u8 mask);
u8 sportspad_2_read(void); void sportspad_2_write(u8 data, u8 mask);
u8 graphic_board_read(void); void graphic_board_write(u8 data, u8 mask);
u8 mastertap_1_read(void); void mastertap_1_write(u8 data, u8 mask);
u8 mastertap_2_read(void); void mastertap_2_write(u8 data, u8 mask);
u8 teamplayer_1_read(void); void teamplayer_1_write(u8 data, u8 mask);
u8 teamplayer_2_read(void); void teamplayer_2_write(u8 data, u8 mask);
u8 wayplay_1_read(void);  void wayplay_1_write(u8 data, u8 mask);
u8 wayplay_2_read(void);  void wayplay_2_write(u8 data, u8 mask);
// clang-format on

// Cartridge pad connectors (slots 5 and 6); the address is not used.
u16 jcart_read(u32 address);
void jcart_write(u32 address, u32 data);
// Drawing-tablet cartridge registers (slot 0).
u16 terebi_oekaki_read(void);
void terebi_oekaki_write(u32 data);

// Per-device hooks driven by input_init/input_reset/input_refresh/input_end_frame.
void gamepad_reset(int slot);
// Power-on: every pad slot's protocol state cleared, as before any load.
void gamepad_power_on(void);
// Pad protocol state for the save image's extension; a load of another
// length is ignored.
enum { PAD_EXTRA_BYTES = 8 * 7 + 1 + 2 * 2 };
int gamepad_extra_save(u8 *p);
void gamepad_extra_load(const u8 *p, int len);
// The other devices' protocol latches, for the save image's extension:
// the bytes as they stand, and a check that brings loaded bytes into range
// (null when every value is valid).
struct input_latches {
  void *bytes;
  int size;
  void (*check)(void);
};
input_latches mouse_latches(void);
input_latches lightgun_latches(void);
input_latches sportspad_latches(void);
input_latches activator_latches(void);
input_latches xe_1ap_latches(void);
input_latches graphic_board_latches(void);
input_latches terebi_oekaki_latches(void);
input_latches paddle_latches(void);
input_latches teamplayer_latches(void);
// What the save image's extension keeps of the input side.
int input_extra_save(u8 *p);
void input_extra_load(const u8 *p, int len);
void gamepad_refresh(int slot);
void gamepad_end_frame(int slot, u32 length);
void lightgun_reset(int slot);
void lightgun_refresh(int slot);
void mouse_reset(int slot);
void paddle_reset(int slot);
void sportspad_reset(int slot);
void graphic_board_reset(int slot);
void terebi_oekaki_reset(void);
void xe_1ap_reset(int slot);
void activator_reset(int port);
void teamplayer_init(int port);
void teamplayer_reset(int port);
