// Device assignment of the eight player slots.
#include <gtest/gtest.h>
#include "input/input.h"
#include "host/config.h"
#include "core/system.h"
#include "core/loadrom.h"
#include "cart/md_cart.h"

namespace {

const u8 N = DEV_NONE;

// One row sets the globals that go into input_init and names the device each slot must get. Slots
// 0-3 belong to port 1 and slots 4-7 to port 2, so a lone pad on port 2 sits in slot 4.
struct init_case {
  const char *what;
  u8 hw;
  // Varied apart from hw: the first Team Player row runs a 0x20 game on HW_MEGA_DRIVE, where an
  // auto pad must still become a 3-button one.
  u8 rom; // romtype
  // Matters for PAD_KIND_AUTO on 16-bit games; the HW_MASTER_SYSTEM row that sets it still expects
  // DEV_PAD_2B.
  bool six_in_header;
  u8 extra; // cartridge extra hardware
  // Plain numbers, so that a row can hold values such as 14 and 200, which must leave every slot
  // empty.
  u8 port1, port2;
  // Indexed by player, not by slot. With single pads on both ports pads[1] configures slot 4; with
  // a Menacer on port 1 pads[0] does; behind a Team Player on port 1 pads[4] does.
  u8 pads[8]; // configured pad kind per player
  u8 expect[8];
};

const u8 A = PAD_KIND_AUTO;

// clang-format off
const init_case cases[] = {
  {"single pads, auto, 3-button header", HW_MEGA_DRIVE, 0x80, false, 0, PORT_GAMEPAD, PORT_GAMEPAD,
   {A, A, A, A, A, A, A, A}, {DEV_PAD_3B, N, N, N, DEV_PAD_3B, N, N, N}},
  {"single pads, auto, 6-button header", HW_MEGA_DRIVE, 0x80, true, 0, PORT_GAMEPAD, PORT_GAMEPAD,
   {A, A, A, A, A, A, A, A}, {DEV_PAD_6B, N, N, N, DEV_PAD_6B, N, N, N}},
  {"single pads, auto, 8-bit game", HW_MASTER_SYSTEM, 0x20, true, 0, PORT_GAMEPAD, PORT_GAMEPAD,
   {A, A, A, A, A, A, A, A}, {DEV_PAD_2B, N, N, N, DEV_PAD_2B, N, N, N}},
  {"port 2 pad is player 1", HW_MEGA_DRIVE, 0x80, false, 0, PORT_GAMEPAD, PORT_GAMEPAD,
   {PAD_KIND_3B, PAD_KIND_6B, A, A, A, A, A, A}, {DEV_PAD_3B, N, N, N, DEV_PAD_6B, N, N, N}},
  {"port 1 Menacer: port 2 pad takes player 0", HW_MEGA_DRIVE, 0x80, false, 0, PORT_MENACER, PORT_GAMEPAD,
   {PAD_KIND_6B, PAD_KIND_2B, A, A, A, A, A, A}, {N, N, N, N, DEV_PAD_6B, N, N, N}},
  {"Justifiers", HW_MEGA_DRIVE, 0x80, false, 0, PORT_GAMEPAD, PORT_JUSTIFIERS,
   {A, A, A, A, A, A, A, A}, {DEV_PAD_3B, N, N, N, DEV_LIGHT_GUN, DEV_LIGHT_GUN, N, N}},
  {"Team Player: 2-button becomes 3-button, auto on 8-bit is 3-button", HW_MEGA_DRIVE, 0x20, false, 0,
   PORT_TEAM_PLAYER, PORT_GAMEPAD,
   {PAD_KIND_2B, PAD_KIND_6B, A, PAD_KIND_3B, PAD_KIND_6B, A, A, A},
   {DEV_PAD_3B, DEV_PAD_6B, DEV_PAD_3B, DEV_PAD_3B, DEV_PAD_6B, N, N, N}},
  {"two Team Players fill every slot, no cartridge pads", HW_MEGA_DRIVE, 0x80, true, EXTRA_JCART,
   PORT_TEAM_PLAYER, PORT_TEAM_PLAYER,
   {A, A, A, A, PAD_KIND_3B, A, A, A},
   {DEV_PAD_6B, DEV_PAD_6B, DEV_PAD_6B, DEV_PAD_6B, DEV_PAD_3B, DEV_PAD_6B, DEV_PAD_6B, DEV_PAD_6B}},
  {"two Master Taps", HW_MASTER_SYSTEM, 0x20, false, 0, PORT_MASTER_TAP, PORT_MASTER_TAP,
   {PAD_KIND_6B, A, A, A, A, A, A, A},
   {DEV_PAD_2B, DEV_PAD_2B, DEV_PAD_2B, DEV_PAD_2B, DEV_PAD_2B, DEV_PAD_2B, DEV_PAD_2B, DEV_PAD_2B}},
  {"4-Way Play on port 1", HW_MEGA_DRIVE, 0x80, false, 0, PORT_WAY_PLAY, PORT_WAY_PLAY,
   {PAD_KIND_6B, A, PAD_KIND_2B, A, A, A, A, A},
   {DEV_PAD_6B, DEV_PAD_3B, DEV_PAD_3B, DEV_PAD_3B, N, N, N, N}},
  {"4-Way Play on port 2 alone assigns nothing", HW_MEGA_DRIVE, 0x80, false, 0, PORT_NONE, PORT_WAY_PLAY,
   {A, A, A, A, A, A, A, A}, {N, N, N, N, N, N, N, N}},
  {"cartridge pads replace the second Justifier", HW_MEGA_DRIVE, 0x80, false, EXTRA_JCART,
   PORT_GAMEPAD, PORT_JUSTIFIERS,
   {A, A, A, A, PAD_KIND_6B, A, A, A},
   {DEV_PAD_3B, N, N, N, DEV_LIGHT_GUN, DEV_PAD_3B, DEV_PAD_6B, N}},
  {"single devices", HW_MEGA_DRIVE, 0x80, false, 0, PORT_MOUSE, PORT_XE_1AP,
   {A, A, A, A, A, A, A, A}, {DEV_MOUSE, N, N, N, DEV_XE_1AP, N, N, N}},
  {"8-bit devices", HW_MASTER_SYSTEM, 0x20, false, 0, PORT_PADDLE, PORT_SPORTS_PAD,
   {A, A, A, A, A, A, A, A}, {DEV_PADDLE, N, N, N, DEV_SPORTS_PAD, N, N, N}},
  {"phaser and graphic board", HW_MASTER_SYSTEM, 0x20, false, 0, PORT_LIGHT_PHASER, PORT_GRAPHIC_BOARD,
   {A, A, A, A, A, A, A, A}, {DEV_LIGHT_GUN, N, N, N, DEV_GRAPHIC_BOARD, N, N, N}},
  {"activator", HW_MEGA_DRIVE, 0x80, false, 0, PORT_ACTIVATOR, PORT_ACTIVATOR,
   {A, A, A, A, A, A, A, A}, {DEV_ACTIVATOR, N, N, N, DEV_ACTIVATOR, N, N, N}},
  {"kinds above 13", HW_MEGA_DRIVE, 0x80, false, 0, 14, 200,
   {A, A, A, A, A, A, A, A}, {N, N, N, N, N, N, N, N}},
  {"Pico: only the pen", HW_PICO, 0x80, false, EXTRA_JCART, PORT_GAMEPAD, PORT_TEAM_PLAYER,
   {A, A, A, A, A, A, A, A}, {DEV_PICO_PEN, N, N, N, N, N, N, N}},
  {"drawing-tablet cartridge", HW_SG1000, 0x10, false, EXTRA_DRAWING_TABLET, PORT_GAMEPAD, PORT_GAMEPAD,
   {A, A, A, A, A, A, A, A}, {DEV_DRAWING_TABLET, N, N, N, N, N, N, N}},
};
// clang-format on

} // namespace

// The rows share the same globals, so each one sets all its inputs again before input_init;
// nothing carries over from the row before.
TEST(InputInit, SlotAssignment) {
  for (const init_case &c : cases) {
    system_hw = c.hw;
    romtype = c.rom;
    // 0x02 makes auto pads 6-button in the 16-bit rows, 0x01 makes them 3-button.
    rominfo.peripheral_mask = c.six_in_header ? 0x02 : 0x01;
    ext.md_cart.extra_hw = c.extra;
    input.port_kind[0] = c.port1;
    input.port_kind[1] = c.port2;
    for (int i = 0; i < 8; i++) {
      config.pads[i].pad_kind = c.pads[i];
      // Filled with ones so that the zero check below passes only if input_init clears the buttons
      // of every slot, the empty ones too.
      input.buttons[i] = 0xFFFF;
    }
    input_init();
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(input.device_kind[i], c.expect[i]) << c.what << ", slot " << i;
      EXPECT_EQ(input.buttons[i], 0) << c.what;
    }
  }
  // The last row leaves EXTRA_DRAWING_TABLET behind, which would change the slots of a later test
  // that does not set extra_hw itself.
  ext.md_cart.extra_hw = 0;
  rominfo.peripheral_mask = 0;
}

// Port 1 is empty and port 2 holds the gun, so slot 0 is the unattached one whose aim is checked.
TEST(InputInit, ResetsOnlyAttachedDevices) {
  // A gun on a port resets its slot's aim; unattached slots keep theirs.
  system_hw = HW_MEGA_DRIVE;
  romtype = 0x80;
  ext.md_cart.extra_hw = 0;
  input.port_kind[0] = PORT_NONE;
  input.port_kind[1] = PORT_MENACER;
  // A marker in the empty slot: any write to it by input_init or input_reset would show as a value
  // other than 77.
  input.analog_xy[0][0] = 77;
  input_init();
  input_reset();
  EXPECT_EQ(input.analog_xy[0][0], 77);
}
