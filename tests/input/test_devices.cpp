// Port device protocols, driven through their port handlers.
#include <gtest/gtest.h>
#include "wraps.h"
#include "input/input.h"
#include "host/config.h"
#include "host/libretro_host.h"
#include "core/system.h"
#include "core/loadrom.h"
#include "core/io_ctrl.h"
#include "cart/md_cart.h"
#include "video/vdp_ctrl.h"
#include "m68k/m68k.h"
#include "z80/z80.h"

namespace {

// Puts devices on the two ports of a console and resets them.
void attach(u8 hw, u8 port1, u8 port2, u8 pad_kind = PAD_KIND_AUTO, u8 rom = 0x80) {
  system_hw = hw;
  romtype = rom;
  ext.md_cart.extra_hw = 0;
  for (auto &p : config.pads) p.pad_kind = pad_kind;
  input.port_kind[0] = port1;
  input.port_kind[1] = port2;
  input.gun_x_offset = 0;
  input.gun_y_offset = 0;
  m68k.cycle_count = 0;
  Z80.cycle_count = 0;
  bitmap.viewport.active_w = 320;
  frame_view_changed();
  bitmap.viewport.active_h = 224;
  input_init();
  input_reset();
}

// TH driven as an output at the given level.
void th(port_write_fn w, bool high) { w(high ? 0x40 : 0x00, 0x40); }

// Console drives TH and TR (mask 0x60) to the given levels.
void th_tr(port_write_fn w, bool th_high, bool tr_high) { w((th_high ? 0x40 : 0) | (tr_high ? 0x20 : 0), 0x60); }

} // namespace

// ---------------------------------------------------------------- pads

// Buttons chosen so that every half of the pad reads differently.
static const u16 kPadButtons = BTN_UP | BTN_B | BTN_START | BTN_Y | BTN_MODE;

TEST(Gamepad, SixButtonSequence) {
  attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_NONE, PAD_KIND_6B);
  ASSERT_EQ(input.device_kind[0], DEV_PAD_6B);
  input.buttons[0] = kPadButtons;
  struct {
    bool th_high;
    u8 expect;
  } seq[] = {
      {true, 0x6E},                                              // idle: UP DOWN LEFT RIGHT B C
      {false, 0x12},                                             // UP DOWN 0 0 A START
      {true, 0x6E},  {false, 0x12}, {true, 0x6E}, {false, 0x10}, // third low: all four data lines low
      {true, 0x65},                                              // Z Y X MODE, B, C
      {false, 0x1F},                                             // data lines high
      {true, 0x6E},  {false, 0x12}, {true, 0x6E}, {false, 0x12},
  };
  EXPECT_EQ(gamepad_1_read(), 0x6E);
  for (size_t i = 0; i < sizeof(seq) / sizeof(seq[0]); i++) {
    th(gamepad_1_write, seq[i].th_high);
    EXPECT_EQ(gamepad_1_read(), seq[i].expect) << "level " << i;
  }
}

TEST(Gamepad, SixButtonCounterTimesOut) {
  // Three rises with n line refreshes after each, then TH low: 26 lines
  // keep the burst (counter 6: data lines high), 27 let it fall back.
  struct {
    int lines;
    u8 low_read;
  } cases[] = {{26, 0x1F}, {27, 0x12}};
  for (auto &c : cases) {
    attach(HW_MEGA_DRIVE, PORT_NONE, PORT_GAMEPAD, PAD_KIND_6B);
    input.buttons[4] = kPadButtons;
    for (int rise = 0; rise < 3; rise++) {
      th(gamepad_2_write, false);
      th(gamepad_2_write, true);
      for (int l = 0; l < c.lines; l++) input_refresh();
    }
    th(gamepad_2_write, false);
    EXPECT_EQ(gamepad_2_read(), c.low_read) << c.lines << " lines";
  }
  th(gamepad_2_write, true);
  EXPECT_EQ(gamepad_2_read(), 0x6E);
}

// The per-line refresh counts the time-out of a 6-button pad in whichever
// slot it sits, among every other kind of device (the slots set directly,
// as a tablet or a multi-tap leaves them), and of no other slot.
TEST(Gamepad, LineTimeOutCountsForSixButtonPadsInAnySlot) {
  attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_GAMEPAD, PAD_KIND_3B);
  const u8 others[] = {DEV_PAD_3B, DEV_PAD_2B,    DEV_MOUSE,         DEV_PADDLE,   DEV_NONE,          DEV_SPORTS_PAD,
                       DEV_XE_1AP, DEV_ACTIVATOR, DEV_GRAPHIC_BOARD, DEV_PICO_PEN, DEV_DRAWING_TABLET};
  const int n_others = sizeof others / sizeof others[0];
  for (int rot = 0; rot < n_others; rot++)
    for (int six = -1; six < 8; six++) {
      gamepad_power_on();
      for (int i = 0; i < 8; i++) input.device_kind[i] = i == six ? (u8)DEV_PAD_6B : others[(i + rot) % n_others];
      u8 before[PAD_EXTRA_BYTES], after[PAD_EXTRA_BYTES];
      gamepad_extra_save(before);
      input_refresh();
      gamepad_extra_save(after);
      for (int slot = 0; slot < 8; slot++)
        EXPECT_EQ(after[slot * 7 + 2], before[slot * 7 + 2] + (slot == six ? 1 : 0))
            << "6-button pad in slot " << six << ", slot " << slot << ", others from " << rot;
    }
  attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_NONE);
}

// Lines refreshed with no device that follows them cost only a compare: a
// 6-button pad put in a slot between two lines (as the host's controller
// choice does) counts from the next line on, as on the plain path.
TEST(Gamepad, IdleLinesThenASixButtonPadCountAsOnThePlainPath) {
  const struct {
    int idle;
    int slot;
  } steps[] = {{300, 1}, {0, 6}, {50, -1}, {262, 4}, {1, 0}};
  u8 out[2][sizeof steps / sizeof steps[0]][PAD_EXTRA_BYTES];
  for (int plain = 0; plain < 2; plain++) {
    speed.plain = plain != 0;
    attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_GAMEPAD, PAD_KIND_3B);
    gamepad_power_on();
    int k = 0;
    for (auto &st : steps) {
      for (int l = 0; l < st.idle; l++) input_refresh();
      for (int i = 0; i < 8; i++) input.device_kind[i] = i == st.slot ? (u8)DEV_PAD_6B : (u8)DEV_PAD_3B;
      for (int l = 0; l < 3; l++) input_refresh();
      gamepad_extra_save(out[plain][k++]);
    }
    speed.plain = false;
  }
  for (size_t k = 0; k < sizeof steps / sizeof steps[0]; k++) {
    EXPECT_EQ(memcmp(out[0][k], out[1][k], PAD_EXTRA_BYTES), 0) << "step " << k;
    if (steps[k].slot >= 0) {
      EXPECT_EQ(out[0][k][steps[k].slot * 7 + 2], 3) << "step " << k;
    }
  }
  attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_NONE);
}

TEST(Gamepad, ReleasedThKeepsLowDataFor172Clocks) {
  attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_NONE, PAD_KIND_3B);
  input.buttons[0] = kPadButtons;
  m68k.cycle_count = 1000;
  th(gamepad_1_write, false);
  gamepad_1_write(0x00, 0x00);       // TH switched to input
  EXPECT_EQ(gamepad_1_read(), 0x52); // TH reads high, data still the low half
  m68k.cycle_count = 1171;
  EXPECT_EQ(gamepad_1_read(), 0x52);
  m68k.cycle_count = 1172;
  EXPECT_EQ(gamepad_1_read(), 0x6E);

  // A frame end in between carries the rest over.
  m68k.cycle_count = 1000;
  th(gamepad_1_write, false);
  gamepad_1_write(0x00, 0x00);
  input_end_frame(1100);
  m68k.cycle_count = 71;
  EXPECT_EQ(gamepad_1_read(), 0x52);
  m68k.cycle_count = 72;
  EXPECT_EQ(gamepad_1_read(), 0x6E);
}

TEST(Gamepad, EightBitConsolesUseZ80Time) {
  attach(HW_MD_8BIT_MODE, PORT_GAMEPAD, PORT_NONE, PAD_KIND_3B);
  input.buttons[0] = kPadButtons;
  m68k.cycle_count = 0;
  Z80.cycle_count = 5000;
  th(gamepad_1_write, false);
  gamepad_1_write(0, 0);
  m68k.cycle_count = 100000; // the 68000's count is not the time base here
  EXPECT_EQ(gamepad_1_read(), 0x52);
  Z80.cycle_count = 5172;
  EXPECT_EQ(gamepad_1_read(), 0x6E);
}

TEST(Gamepad, ReleaseDoesNotCountAsRise) {
  attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_NONE, PAD_KIND_6B);
  input.buttons[0] = kPadButtons;
  m68k.cycle_count = 0;
  th(gamepad_1_write, false);
  gamepad_1_write(0, 0); // rise by release: not counted
  m68k.cycle_count = 1000;
  th(gamepad_1_write, false);
  th(gamepad_1_write, true); // counter 2
  th(gamepad_1_write, false);
  th(gamepad_1_write, true); // counter 4
  th(gamepad_1_write, false);
  EXPECT_EQ(gamepad_1_read(), 0x10); // counter 4 low: identification
}

TEST(Gamepad, TwoButtonPadIgnoresTh) {
  attach(HW_MASTER_SYSTEM, PORT_GAMEPAD, PORT_NONE, PAD_KIND_AUTO, 0x20);
  ASSERT_EQ(input.device_kind[0], DEV_PAD_2B);
  input.buttons[0] = BTN_UP | BTN_RIGHT | BTN_C;
  EXPECT_EQ(gamepad_1_read(), 0x56);
}

// ------------------------------------------------------------ 4-Way Play

TEST(WayPlay, SelectionTable) {
  attach(HW_MEGA_DRIVE, PORT_WAY_PLAY, PORT_WAY_PLAY, PAD_KIND_3B);
  for (int s = 0; s < 4; s++) input.buttons[s] = 1 << s; // slot s presses UP, DOWN, LEFT or RIGHT
  struct {
    u8 data;
    u8 mask;
    u8 expect;
  } cases[] = {
      {0x00, 0x7F, (u8)(0x7F & ~0x01)}, // TH 0 TR 0 TL 0: slot 0
      {0x10, 0x7F, (u8)(0x7F & ~0x02)}, // TL: slot 1
      {0x20, 0x7F, (u8)(0x7F & ~0x04)}, // TR: slot 2
      {0x30, 0x7F, (u8)(0x7F & ~0x08)}, // TR TL: slot 3
      {0x01, 0x7F, (u8)(0x7F & ~0x08)}, // D0 high: selection kept
      {0x00, 0x7C, (u8)(0x7F & ~0x08)}, // D0/D1 not driven: kept
      {0x40, 0x7F, 0x7C},               // TH set: no pad
      {0x20, 0x3F, 0x7C},               // TH undriven counts as high
  };
  for (auto &c : cases) {
    wayplay_2_write(c.data, c.mask);
    EXPECT_EQ(wayplay_1_read(), c.expect) << std::hex << int(c.data) << " " << int(c.mask);
  }
  EXPECT_EQ(wayplay_2_read(), 0x7F);
}

TEST(WayPlay, EachPadCountsItsOwnRises) {
  attach(HW_MEGA_DRIVE, PORT_WAY_PLAY, PORT_WAY_PLAY, PAD_KIND_6B);
  input.buttons[0] = kPadButtons;
  input.buttons[1] = kPadButtons;
  wayplay_2_write(0x00, 0x7F); // pad 0
  th(wayplay_1_write, false);
  th(wayplay_1_write, true);
  th(wayplay_1_write, false);
  th(wayplay_1_write, true);   // pad 0 at 4
  wayplay_2_write(0x10, 0x7F); // pad 1, counter still 0
  th(wayplay_1_write, false);
  EXPECT_EQ(wayplay_1_read(), 0x12);
  th(wayplay_1_write, true);
  wayplay_2_write(0x00, 0x7F); // back to pad 0
  th(wayplay_1_write, false);
  EXPECT_EQ(wayplay_1_read(), 0x10);
}

// ------------------------------------------------------------ Master Tap

TEST(MasterTap, FallingThSelectsNextPad) {
  attach(HW_MASTER_SYSTEM, PORT_MASTER_TAP, PORT_NONE, PAD_KIND_AUTO, 0x20);
  for (int s = 0; s < 4; s++) input.buttons[s] = 1 << s;
  auto expect_slot = [](int s) { return (u8)(0x7F & ~(1 << s)); };
  EXPECT_EQ(mastertap_1_read(), expect_slot(0));
  mastertap_1_write(0x40, 0x40); // first drive TH high: no falling edge
  EXPECT_EQ(mastertap_1_read(), expect_slot(0));
  for (int edge = 1; edge <= 4; edge++) {
    mastertap_1_write(0x00, 0x40);
    EXPECT_EQ(mastertap_1_read(), expect_slot(edge & 3));
    mastertap_1_write(0x40, 0x40); // rising edge: nothing
    EXPECT_EQ(mastertap_1_read(), expect_slot(edge & 3));
  }
}

// ------------------------------------------------------------ Team Player

TEST(TeamPlayer, NibbleSequence) {
  attach(HW_MEGA_DRIVE, PORT_TEAM_PLAYER, PORT_NONE, PAD_KIND_3B);
  config.pads[1].pad_kind = PAD_KIND_6B;
  input_init();
  input_reset();
  ASSERT_EQ(input.device_kind[1], DEV_PAD_6B);
  input.buttons[0] = 0x0A1;             // nibbles (pressed = 0): E, 5, F
  input.buttons[1] = 0x5C3;             // C, 3, A (6-button)
  input.buttons[2] = BTN_START;         // F, 7
  input.buttons[3] = BTN_RIGHT | BTN_B; // 7, E

  // Each row: TH and TR as the console drives them, then the byte read
  // (TL echoes TR; bits 5 and 6 read 0).
  // clang-format off
  struct { bool th; bool tr; u8 expect; } seq[] = {
    {true, true, 0x13},   // TH high: step 0
    {false, true, 0x1F},  // TH falls: step 1
    {false, false, 0x00}, {false, true, 0x10},                      // steps 2, 3
    {false, false, 0x00}, {false, true, 0x11},                      // kinds of pads 1, 2
    {false, false, 0x00}, {false, true, 0x10},                      // kinds of pads 3, 4
    {false, false, 0x0E}, {false, true, 0x15},                      // slot 0
    {false, false, 0x0C}, {false, true, 0x13}, {false, false, 0x0A}, // slot 1, three nibbles
    {false, true, 0x1F}, {false, false, 0x07},                      // slot 2
    {false, true, 0x17}, {false, false, 0x0E},                      // slot 3
    {false, true, 0x1F}, {false, false, 0x0F},                      // past the table: nothing pressed
    {true, false, 0x03},  // TH rises: back to step 0
  };
  // clang-format on
  for (size_t i = 0; i < sizeof(seq) / sizeof(seq[0]); i++) {
    th_tr(teamplayer_1_write, seq[i].th, seq[i].tr);
    EXPECT_EQ(teamplayer_1_read(), seq[i].expect) << "row " << i;
  }
}

TEST(TeamPlayer, EndlessTrTogglesStayInsideTheTable) {
  attach(HW_MEGA_DRIVE, PORT_NONE, PORT_TEAM_PLAYER, PAD_KIND_6B);
  for (int s = 4; s < 8; s++) input.buttons[s] = 0xFFF;
  th_tr(teamplayer_2_write, true, true);
  th_tr(teamplayer_2_write, false, true);
  bool tr = true;
  for (int i = 0; i < 600; i++) {
    tr = !tr;
    th_tr(teamplayer_2_write, false, tr);
    u8 r = teamplayer_2_read();
    EXPECT_EQ(r & 0x60, 0);
  }
  th_tr(teamplayer_2_write, true, tr);
  EXPECT_EQ(teamplayer_2_read() & 0x0F, 0x3);
}

// ------------------------------------------------------------ cartridge pads

TEST(CartridgePads, ReadAndThWrite) {
  system_hw = HW_MEGA_DRIVE;
  romtype = 0x80;
  ext.md_cart.extra_hw = EXTRA_JCART;
  for (auto &p : config.pads) p.pad_kind = PAD_KIND_6B;
  input.port_kind[0] = PORT_GAMEPAD;
  input.port_kind[1] = PORT_GAMEPAD;
  input_init();
  input_reset();
  ASSERT_EQ(input.device_kind[5], DEV_PAD_6B);
  ASSERT_EQ(input.device_kind[6], DEV_PAD_6B);
  input.buttons[5] = kPadButtons;
  input.buttons[6] = BTN_C | BTN_LEFT;
  EXPECT_EQ(jcart_read(0), 0x6E | (0x1B << 8));
  jcart_write(0, 0); // TH low on both pads
  EXPECT_EQ(jcart_read(0), 0x12 | (0x33 << 8));
  // Two more rises: both pads reach the identification step.
  for (int i = 0; i < 2; i++) {
    jcart_write(0, 1);
    jcart_write(0, 0);
  }
  EXPECT_EQ(jcart_read(0), 0x10 | (0x30 << 8));
  jcart_write(0, 1);
  EXPECT_EQ(jcart_read(0) & 0x7F, 0x65);
  EXPECT_EQ(jcart_read(0) & 0xC080, 0); // bits 7, 14, 15 left for others
  ext.md_cart.extra_hw = 0;
}

// ---------------------------------------------------------------- mouse

TEST(Mouse, Packet) {
  attach(HW_MEGA_DRIVE, PORT_MOUSE, PORT_NONE);
  input.analog_xy[0][0] = -1;
  input.analog_xy[0][1] = 0x25;
  input.buttons[0] = BTN_B | BTN_START;
  EXPECT_EQ(mouse_read(), 0x10); // step 0, TL = TR high
  // TR toggles while TH is high do not start the packet.
  th_tr(mouse_write, true, false);
  th_tr(mouse_write, true, true);
  for (int i = 0; i < 3; i++) EXPECT_EQ(mouse_read() & 0x0F, 0x0);
  th_tr(mouse_write, false, true);
  EXPECT_EQ(mouse_read(), 0x1B); // identification
  EXPECT_EQ(mouse_read(), 0x1B);
  const u8 nibbles[] = {0xF, 0xF, 0x1, 0x9, 0xF, 0xF, 0x2, 0x5, 0x5, 0x5};
  bool tr = true;
  for (u8 n : nibbles) {
    tr = !tr;
    th_tr(mouse_write, false, tr);
    u8 tl = tr ? 0x10 : 0x00;
    EXPECT_EQ(mouse_read(), n | (tl ^ 0x10)); // busy: TL is the inverse of TR
    EXPECT_EQ(mouse_read(), n | (tl ^ 0x10));
    EXPECT_EQ(mouse_read(), n | tl); // then the acknowledge
  }
  th_tr(mouse_write, true, tr);
  EXPECT_EQ(mouse_read() & 0x0F, 0x0);
}

TEST(Mouse, BothPortsShareTheLastResetSlot) {
  attach(HW_MEGA_DRIVE, PORT_MOUSE, PORT_MOUSE);
  input.buttons[0] = BTN_B;
  input.buttons[4] = BTN_C;
  th_tr(mouse_write, true, true);
  th_tr(mouse_write, false, true);
  bool tr = true;
  for (int i = 0; i < 4; i++) {
    tr = !tr;
    th_tr(mouse_write, false, tr);
  }
  mouse_read();
  mouse_read();
  EXPECT_EQ(mouse_read() & 0x0F, 0x2); // slot 4's C button
}

// ------------------------------------------------------------ light guns

namespace {
void gun_video(int h40, int latch_enable, int ext_irq, int io_ctrl2) {
  reg[12] = h40;
  reg[0] = latch_enable ? 2 : 0;
  reg[11] = ext_irq ? 8 : 0;
  io_reg[5] = io_ctrl2;
  hvc_latch = 0;
  wrap_log.clear();
}
} // namespace

TEST(LightGun, ResetCentresTheAim) {
  attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_MENACER);
  EXPECT_EQ(input.analog_xy[4][0], 160);
  EXPECT_EQ(input.analog_xy[4][1], 112);
}

TEST(LightGun, MenacerLatchesOnTheAimedLine) {
  attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_MENACER);
  gun_video(1, 0, 1, 0x80);
  input.analog_xy[4][0] = 320;
  input.analog_xy[4][1] = 100;
  v_counter = 99;
  input_refresh();
  EXPECT_EQ(hvc_latch, 0u);
  v_counter = 100;
  input_refresh();
  EXPECT_EQ(wrap_log.irq2_count, 1);
  EXPECT_EQ(hvc_latch, (100u << 8) | HVC_GUN_LATCHED | 144); // 320 * 289 / 320 = 289
  v_counter = 101;
  input_refresh();
  EXPECT_EQ(hvc_latch, 0u); // released on the next line

  // With the VDP's latch enable the value stays.
  gun_video(1, 1, 1, 0x80);
  v_counter = 100;
  input_refresh();
  v_counter = 101;
  input_refresh();
  EXPECT_EQ(hvc_latch, (100u << 8) | HVC_LATCHED | 144);

  // The x offset and the counter's jump in 256-pixel mode.
  gun_video(0, 0, 0, 0x80);
  input.gun_x_offset = 20;
  input.analog_xy[4][0] = 300; // 300 * 289 / 320 = 270 -> 135 + 20 = 155
  v_counter = 100;
  input_refresh();
  EXPECT_EQ(wrap_log.irq2_count, 0);
  EXPECT_EQ(hvc_latch & 0xFF, 155u + 85);
}

TEST(LightGun, NoLatchWhenDisabledOrOutsideThePicture) {
  attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_MENACER);
  input.analog_xy[4][0] = 100;
  input.analog_xy[4][1] = 50;
  gun_video(1, 0, 1, 0x00); // port 2's TH interrupt disabled
  v_counter = 50;
  input_refresh();
  EXPECT_EQ(wrap_log.irq2_count, 0);
  EXPECT_EQ(hvc_latch, 0u);
  hvc_latch = HVC_GUN_LATCHED | 0x1234;
  v_counter = 51;
  input_refresh();
  EXPECT_EQ(hvc_latch, 0u);

  gun_video(1, 0, 1, 0x80);
  input.analog_xy[4][1] = 224; // at the active height
  v_counter = 224;
  input_refresh();
  EXPECT_EQ(hvc_latch, 0u);
  input.analog_xy[4][0] = -1000; // off screen
  input.analog_xy[4][1] = -1000;
  for (int v = 0; v < 262; v++) {
    v_counter = v;
    input_refresh();
  }
  EXPECT_EQ(wrap_log.irq2_count, 0);
}

TEST(LightGun, NegativeAimStaysInsideTheCounterTable) {
  attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_JUSTIFIERS);
  gun_video(1, 0, 0, 0x80);
  input.analog_xy[4][0] = -100; // a host coordinate left of the picture
  input.analog_xy[4][1] = 40;
  v_counter = 40;
  input_refresh();
  EXPECT_EQ(hvc_latch, (40u << 8) | HVC_GUN_LATCHED | 0);
  gun_video(0, 0, 0, 0x80);
  input.analog_xy[4][0] = -32768;
  input_refresh();
  EXPECT_EQ(hvc_latch & 0xFF, 0u);
}

TEST(LightGun, JustifiersSelectByTr) {
  attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_JUSTIFIERS);
  ASSERT_EQ(input.device_kind[5], DEV_LIGHT_GUN);
  input.buttons[4] = BTN_A;
  input.buttons[5] = BTN_START;
  EXPECT_EQ(justifier_read(), 0x30); // TH line still set from reset
  justifier_write(0x00, 0x60);
  EXPECT_EQ(justifier_read(), 0x72); // gun 1: trigger pressed
  justifier_write(0x20, 0x60);
  EXPECT_EQ(justifier_read(), 0x71); // gun 2: START pressed
  justifier_write(0x40, 0x40);
  EXPECT_EQ(justifier_read(), 0x30);

  // Only the selected gun latches.
  justifier_write(0x20, 0x60);
  gun_video(1, 0, 0, 0x80);
  input.analog_xy[4][1] = 30;
  input.analog_xy[5][1] = 60;
  input.analog_xy[5][0] = 64;
  v_counter = 30;
  input_refresh();
  EXPECT_EQ(hvc_latch, 0u);
  v_counter = 60;
  input_refresh();
  EXPECT_EQ(hvc_latch, (60u << 8) | HVC_GUN_LATCHED | 32);
}

TEST(LightGun, MenacerButtons) {
  attach(HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_MENACER);
  struct {
    u16 buttons;
    u8 expect;
  } cases[] = {
      {0, 0x40},     {BTN_B, 0x41},     {BTN_A, 0x42},
      {BTN_C, 0x44}, {BTN_START, 0x48}, {BTN_A | BTN_B | BTN_C | BTN_START | BTN_UP, 0x4F},
  };
  for (auto &c : cases) {
    input.buttons[4] = c.buttons;
    EXPECT_EQ(menacer_read(), c.expect);
  }
}

TEST(LightGun, PhaserWindowAndLatchToggle) {
  static u8 h_table[MCLK_PER_LINE];
  memset(h_table, 50, sizeof(h_table)); // beam at pixel 100 all line long
  const u8 *saved = hctab;
  hctab = h_table;
  attach(HW_MASTER_SYSTEM, PORT_LIGHT_PHASER, PORT_LIGHT_PHASER, PAD_KIND_AUTO, 0x20);
  input.gun_x_offset = 20;
  io_reg[15] = 0x0A; // both TH lines inputs
  hvc_latch = 0;
  input.analog_xy[0][0] = 120;
  input.analog_xy[0][1] = 80;
  input.analog_xy[4][0] = 40;
  input.analog_xy[4][1] = 85;
  input.buttons[0] = BTN_A;
  v_counter = 80;

  EXPECT_EQ(phaser_1_read(), 0x7F & ~0x10 & ~0x40); // trigger and light
  EXPECT_EQ(hvc_latch, HVC_LATCHED | (60 + 20));
  hvc_latch = 0;
  EXPECT_EQ(phaser_1_read() & 0x40, 0); // second read: no latch
  EXPECT_EQ(hvc_latch, 0u);
  EXPECT_EQ(phaser_2_read(), 0x3F); // the other gun's read latches (shared toggle)
  EXPECT_EQ(hvc_latch, HVC_LATCHED | (20 + 20));

  // Outside the window: 61 pixels away, or 6 lines.
  input.analog_xy[0][0] = 161;
  EXPECT_EQ(phaser_1_read() & 0x40, 0x40);
  input.analog_xy[0][0] = 100;
  v_counter = 74;
  EXPECT_EQ(phaser_1_read() & 0x40, 0x40);
  v_counter = 75;
  EXPECT_EQ(phaser_1_read() & 0x40, 0);

  // TH driven as an output: the gun shows no light and latches nothing.
  io_reg[15] = 0x08;
  hvc_latch = 0;
  EXPECT_EQ(phaser_1_read() & 0x40, 0x40);
  EXPECT_EQ(phaser_1_read() & 0x40, 0x40);
  EXPECT_EQ(hvc_latch, 0u);
  hctab = saved;
}

// ------------------------------------------------------ paddle, sports pad

TEST(Paddle, ExportConsoleFollowsTh) {
  attach(HW_MASTER_SYSTEM, PORT_PADDLE, PORT_NONE, PAD_KIND_AUTO, 0x20);
  region_code = 0x80;
  EXPECT_EQ(input.analog_xy[0][0], 128);
  input.analog_xy[0][0] = 0xA5;
  EXPECT_EQ(paddle_1_read(), 0x7A); // TH high after reset: high nibble, TR 1
  paddle_1_write(0x00, 0x40);
  EXPECT_EQ(paddle_1_read(), 0x55);
  EXPECT_EQ(paddle_1_read(), 0x55);
  paddle_1_write(0x40, 0x00); // TH an input: the last driven level stays
  EXPECT_EQ(paddle_1_read(), 0x55);
  input.buttons[0] = BTN_B;
  paddle_1_write(0x40, 0x40);
  EXPECT_EQ(paddle_1_read(), 0x6A);
}

TEST(Paddle, JapaneseConsoleAlternates) {
  attach(HW_MASTER_SYSTEM, PORT_NONE, PORT_PADDLE, PAD_KIND_AUTO, 0x20);
  region_code = 0x00;
  input.analog_xy[4][0] = 0x3C;
  EXPECT_EQ(paddle_2_read(), 0x5C); // first read: low nibble, TR 0
  EXPECT_EQ(paddle_2_read(), 0x73);
  EXPECT_EQ(paddle_2_read(), 0x5C);
  region_code = 0x80;
}

TEST(SportsPad, EveryThEdgeAdvances) {
  attach(HW_MASTER_SYSTEM, PORT_SPORTS_PAD, PORT_NONE, PAD_KIND_AUTO, 0x20);
  EXPECT_EQ(input.analog_xy[0][0], 128);
  input.analog_xy[0][0] = 0x12;
  input.analog_xy[0][1] = 0x34;
  input.buttons[0] = BTN_C;
  const u8 expect[] = {0x54, 0x51, 0x52, 0x53, 0x54};
  EXPECT_EQ(sportspad_1_read(), expect[0]);
  for (int i = 1; i < 5; i++) {
    sportspad_1_write((i & 1) ? 0x00 : 0x40, 0x40);
    EXPECT_EQ(sportspad_1_read(), expect[i]);
  }
  sportspad_1_write(0x00, 0x20); // TR only: no change
  EXPECT_EQ(sportspad_1_read(), expect[4]);
}

// ------------------------------------------------- tablets and specials

TEST(GraphicBoard, Transfer) {
  attach(HW_MASTER_SYSTEM, PORT_NONE, PORT_GRAPHIC_BOARD, PAD_KIND_AUTO, 0x20);
  EXPECT_EQ(input.analog_xy[4][0], 128);
  EXPECT_EQ(input.analog_xy[4][1], 128);
  input.analog_xy[4][0] = 0x9C;
  input.analog_xy[4][1] = 0x27;
  input.buttons[4] = 0x04; // pen down
  EXPECT_EQ(graphic_board_read(), 0x60);
  graphic_board_write(0x40, 0x60); // TR low, TH high
  EXPECT_EQ(graphic_board_read(), 0x40 | 0x0B);
  const u8 nibbles[] = {0xF, 0xF, 0x9, 0xC, 0x2, 0x7, 0xF, 0xB};
  bool thl = true;
  for (u8 n : nibbles) {
    thl = !thl;
    graphic_board_write(thl ? 0x40 : 0x00, 0x60);
    EXPECT_EQ(graphic_board_read(), (thl ? 0x40 : 0x00) | n);
  }
  graphic_board_write(0x00, 0x60); // step 1
  graphic_board_write(0x20, 0x60); // TR high: 0x60
  EXPECT_EQ(graphic_board_read(), 0x60);
  graphic_board_write(0x00, 0x60); // TR low again: buttons
  EXPECT_EQ(graphic_board_read(), 0x0B);
}

TEST(DrawingTablet, AxisAndBusy) {
  system_hw = HW_SG1000;
  ext.md_cart.extra_hw = EXTRA_DRAWING_TABLET;
  input.port_kind[0] = PORT_GAMEPAD;
  input_init();
  input_reset();
  ext.md_cart.extra_hw = 0;
  ASSERT_EQ(input.device_kind[0], DEV_DRAWING_TABLET);
  EXPECT_EQ(input.analog_xy[0][0], 128);
  input.analog_xy[0][0] = 200;
  input.analog_xy[0][1] = 17;
  EXPECT_EQ(terebi_oekaki_read(), 0x8000 | 0x100 | 17); // reset: y, busy
  EXPECT_EQ(terebi_oekaki_read(), 0x0100 | 17);
  terebi_oekaki_write(1);
  input.buttons[0] = BTN_B;
  EXPECT_EQ(terebi_oekaki_read(), 0x8000 | 200);
  EXPECT_EQ(terebi_oekaki_read(), 200);
  terebi_oekaki_write(0);
  EXPECT_EQ(terebi_oekaki_read(), 0x8000 | 17);
}

TEST(Xe1ap, Stream) {
  attach(HW_MEGA_DRIVE, PORT_XE_1AP, PORT_NONE);
  EXPECT_EQ(input.analog_xy[0][0], 128);
  EXPECT_EQ(input.analog_xy[1][0], 128);
  input.analog_xy[0][0] = 0x3A; // stick x
  input.analog_xy[0][1] = 0xC5; // stick y
  input.analog_xy[1][0] = 0x7E; // throttle
  input.buttons[0] = 0x1000 | 0x0100 | 0x0020 | 0x0400;
  EXPECT_EQ(xe_1ap_1_read(), 0x1F); // idle
  xe_1ap_1_write(0x40, 0x40);       // a rise changes nothing
  EXPECT_EQ(xe_1ap_1_read(), 0x1F);
  xe_1ap_1_write(0x00, 0x40); // TH falls: the stream starts
  // clang-format off
  const u8 nibbles[] = {
    0xF & ~0x4 & ~0x1, // phase 0: bits 10-13 (0x400 and 0x1000 pressed)
    0x1 | 0x8,         // phase 1: bit 1 (0x20) pressed, bit 2 by 0x100
    0x3, 0xC, 0x0, 0x7, 0xA, 0x5, 0x0, 0xE,
    0xF & ~0x4,        // phase 10: bits 6-9 (0x100)
  };
  // clang-format on
  for (int ph = 0; ph < 11; ph++) {
    u8 base = nibbles[ph] | ((ph & 1) << 4);
    EXPECT_EQ(xe_1ap_1_read(), base | 0x20) << "phase " << ph;
    EXPECT_EQ(xe_1ap_1_read(), base | 0x20);
    EXPECT_EQ(xe_1ap_1_read(), base);
    EXPECT_EQ(xe_1ap_1_read(), base);
  }
  // Phase 11: TR high while the count runs out, then 0x1F for good.
  EXPECT_EQ(xe_1ap_1_read(), 0x3F);
  EXPECT_EQ(xe_1ap_1_read(), 0x3F);
  for (int i = 0; i < 20; i++) EXPECT_EQ(xe_1ap_1_read(), 0x1F);
}

TEST(Activator, Steps) {
  attach(HW_MEGA_DRIVE, PORT_NONE, PORT_ACTIVATOR);
  ASSERT_EQ(input.device_kind[4], DEV_ACTIVATOR);
  EXPECT_EQ(activator_2_read(), 0x04);
  u8 d0 = 0;
  for (int i = 0; i < 4; i++) { // no sensor data: every nibble 0xF
    d0 ^= 1;
    activator_2_write(0x40 | d0, 0x41);
    EXPECT_EQ(activator_2_read(), (d0 << 1) | 0x3C);
  }
  input.buttons[4] = 0x8421;
  activator_2_write(0x00, 0x41); // TH change: step 0
  EXPECT_EQ(activator_2_read(), 0x04);
  const u8 nibbles[] = {0xE, 0xD, 0xB, 0x7, 0x7, 0x7};
  d0 = 0;
  for (u8 n : nibbles) { // steps 1-4, then stays at 4
    d0 ^= 1;
    activator_2_write(d0, 0x41);
    EXPECT_EQ(activator_2_read(), (d0 << 1) | (n << 2));
  }
}
