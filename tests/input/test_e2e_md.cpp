// End to end on the Mega Drive: a 68000 program reads the Mega Drive port
// devices through their protocols; the host input fed through the libretro
// entry points must come out as the bytes it leaves in work RAM.
#include <gtest/gtest.h>
#include "e2e_host.h"
#include "core/shared.h"
#include "core/io_ctrl.h"
#include "input/input.h"
#include <libretro.h>

using namespace e2e;

namespace {

enum { MODE_PADS = 1, MODE_TEAM_PLAYER, MODE_WAY_PLAY, MODE_MOUSE, MODE_GUNS, MODE_XE_1AP, MODE_ACTIVATOR };

struct MdDevices : ::testing::Test {
  void SetUp() override {
    begin();
    host().options["vantrel_gun_input"] = "lightgun";
    std::string path = write_file("devices.md", read_file(INPUT_M68K_PROGRAM));
    ASSERT_TRUE(load(path));
    // A host names every port's controller after loading; an earlier
    // test's choice would otherwise come back from the loader.
    retro_set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
    retro_set_controller_port_device(1, RETRO_DEVICE_JOYPAD);
    run_frames(2);
  }
  void TearDown() override { finish(); }

  // Work RAM holds host-order 16-bit words.
  u16 *words() { return (u16 *)system_ram(); }
  u16 res(int n) { return words()[0x80 + n]; }
  void mode(int m, int frames = 3) {
    words()[0] = (u16)m;
    run_frames(frames);
  }
};

// H counter of a 320-pixel line at two-pixel step i, with the title's
// x offset that the loader chose for the gun.
u16 h_counter_320(int i) {
  i = (i + input.gun_x_offset) % 210;
  return (u16)(i < 183 ? i : i + 46);
}

// Lines of a 3- or 6-button pad as read at TH high and TH low.
u8 pad_high(u16 b) { return 0x40 | (~b & 0x3F); }
u8 pad_low(u16 b) { return (u8)(((~b & 3) | ((~b >> 2) & 0x30)) & 0x33); }

} // namespace

TEST_F(MdDevices, ThreeAndSixButtonPads) {
  retro_set_controller_port_device(0, 0x101); // 3 buttons
  retro_set_controller_port_device(1, 0x201); // 6 buttons
  // Port 1: A, C, START, LEFT; port 2: B, X, Z, MODE, UP, RIGHT.
  joypad(0, RETRO_DEVICE_ID_JOYPAD_Y);
  joypad(0, RETRO_DEVICE_ID_JOYPAD_A);
  joypad(0, RETRO_DEVICE_ID_JOYPAD_START);
  joypad(0, RETRO_DEVICE_ID_JOYPAD_LEFT);
  joypad(0, RETRO_DEVICE_ID_JOYPAD_L); // X: not on a 3-button pad
  joypad(1, RETRO_DEVICE_ID_JOYPAD_B);
  joypad(1, RETRO_DEVICE_ID_JOYPAD_L);
  joypad(1, RETRO_DEVICE_ID_JOYPAD_R);
  joypad(1, RETRO_DEVICE_ID_JOYPAD_SELECT);
  joypad(1, RETRO_DEVICE_ID_JOYPAD_UP);
  joypad(1, RETRO_DEVICE_ID_JOYPAD_RIGHT);
  mode(MODE_PADS);
  const u16 p1 = 0x40 | 0x20 | 0x80 | 0x04;                  // A C START LEFT
  const u16 p2 = 0x10 | 0x400 | 0x100 | 0x800 | 0x01 | 0x08; // B X Z MODE UP RIGHT
  for (int pulse = 0; pulse < 4; pulse++) {
    u16 h1 = res(pulse * 4 + 0), h2 = res(pulse * 4 + 1);
    u16 l1 = res(pulse * 4 + 2), l2 = res(pulse * 4 + 3);
    EXPECT_EQ(h1 & 0x7F, pad_high(p1)) << pulse;
    EXPECT_EQ(l1 & 0x7F, pad_low(p1)) << pulse;
    EXPECT_EQ(h2 & 0x7F, pulse < 3 ? pad_high(p2) : 0x62) << pulse; // then Z Y X MODE, B, C
    if (pulse < 2) {
      EXPECT_EQ(l2 & 0x7F, pad_low(p2)) << pulse;
    }
  }
  EXPECT_EQ(res(2 * 4 + 3) & 0x3F, 0x30 & pad_low(p2)); // third low: identification
  EXPECT_EQ(res(3 * 4 + 3) & 0x0F, 0x0F);
}

TEST_F(MdDevices, TeamPlayer) {
  retro_set_controller_port_device(0, 0x601);
  retro_set_controller_port_device(1, 0x000);
  // Players 0-3 on host ports 0-3.
  joypad(0, RETRO_DEVICE_ID_JOYPAD_UP);
  joypad(1, RETRO_DEVICE_ID_JOYPAD_START);
  joypad(2, RETRO_DEVICE_ID_JOYPAD_B);
  joypad(3, RETRO_DEVICE_ID_JOYPAD_RIGHT);
  joypad(3, RETRO_DEVICE_ID_JOYPAD_Y);
  mode(MODE_TEAM_PLAYER);
  const u8 expect[] = {0x3, 0xF, 0x0, 0x0, 0,   0,   0,   0,   // start, kinds: four 3-button pads
                       0xE, 0xF, 0xF, 0x7, 0xF, 0xE, 0x7, 0xB, // two nibbles a pad
                       0xF, 0xF, 0xF, 0xF};
  for (int i = 0; i < 20; i++) EXPECT_EQ(res(i) & 0x0F, expect[i]) << "read " << i;
}

TEST_F(MdDevices, FourWayPlay) {
  retro_set_controller_port_device(0, 0x401);
  joypad(0, RETRO_DEVICE_ID_JOYPAD_UP);
  joypad(1, RETRO_DEVICE_ID_JOYPAD_DOWN);
  joypad(2, RETRO_DEVICE_ID_JOYPAD_A); // C
  joypad(3, RETRO_DEVICE_ID_JOYPAD_Y); // A
  mode(MODE_WAY_PLAY);
  const u16 pads[] = {0x01, 0x02, 0x20, 0x40};
  for (int p = 0; p < 4; p++) {
    EXPECT_EQ(res(p * 2) & 0x7F, pad_high(pads[p])) << p;
    EXPECT_EQ(res(p * 2 + 1) & 0x3F, pad_low(pads[p])) << p;
  }
  EXPECT_EQ(res(8) & 0x3F, 0x3C); // no pad selected
}

TEST_F(MdDevices, Mouse) {
  retro_set_controller_port_device(1, 0x002);
  set(1, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_X, -3);
  set(1, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_Y, -0x42); // up: positive y
  set(1, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT, 1);
  mode(MODE_MOUSE);
  const u8 expect[] = {0xB, 0xF, 0xF, 0x1, 0x1, 0xF, 0xD, 0x4, 0x2};
  for (int i = 0; i < 9; i++) EXPECT_EQ(res(i) & 0x0F, expect[i]) << "nibble " << i;
}

TEST_F(MdDevices, MenacerLatchesAndInterrupts) {
  retro_set_controller_port_device(1, 0x204);
  // The pad on port 1 reads host port 0, the gun host port 1.
  set(1, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X, 0); // column 160
  set(1, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y, 0); // line 112
  set(1, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_TRIGGER, 1);
  set(1, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_START, 1);
  mode(MODE_GUNS, 4);
  // A (trigger) and START; TH and TR are outputs and read as written (0).
  EXPECT_EQ(res(0) & 0x7F, 0x02 | 0x08);
  EXPECT_GE(words()[2], 1); // level 2 taken
  // 160 * 289 / 320 = 144: H counter 72; line 112.
  EXPECT_EQ(words()[3], (112 << 8) | h_counter_320(72));
}

TEST_F(MdDevices, JustifiersSelectByTr) {
  retro_set_controller_port_device(1, 0x304);
  set(1, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X, 16384);  // column 240
  set(1, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y, -16384); // line 55
  set(1, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_TRIGGER, 1);
  set(2, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_START, 1);
  mode(MODE_GUNS, 4);
  EXPECT_EQ(res(0) & 0x7F, 0x10 | 0x02);        // first gun (TR low): trigger pressed
  EXPECT_EQ(res(1) & 0x7F, 0x20 | 0x10 | 0x01); // second gun (TR high): START pressed
  EXPECT_GE(words()[2], 1);
  EXPECT_EQ(words()[3], (55 << 8) | h_counter_320(120)); // the first gun, no scaling
}

TEST_F(MdDevices, Xe1ap) {
  retro_set_controller_port_device(0, 0x305);
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, 0x3A00 - 32768);
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, 0xC500 - 32768);
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_X, 0x7E00 - 32768);
  joypad(0, RETRO_DEVICE_ID_JOYPAD_B);      // 0x1000
  joypad(0, RETRO_DEVICE_ID_JOYPAD_R2);     // 0x100
  joypad(0, RETRO_DEVICE_ID_JOYPAD_L);      // 0x20
  joypad(0, RETRO_DEVICE_ID_JOYPAD_SELECT); // 0x400
  mode(MODE_XE_1AP);
  const u8 nibbles[] = {0xA, 0x9, 0x3, 0xC, 0x0, 0x7, 0xA, 0x5, 0x0, 0xE, 0xB};
  for (int ph = 0; ph < 11; ph++) EXPECT_EQ(res(ph), nibbles[ph] | ((ph & 1) << 4)) << "phase " << ph;
}

TEST_F(MdDevices, ActivatorWithoutSensors) {
  // No controller type selects the Activator: plug it in directly.
  input.port_kind[1] = PORT_ACTIVATOR;
  io_init();
  input_reset();
  mode(MODE_ACTIVATOR);
  EXPECT_EQ(res(0) & 0x3F, 0x04); // step 0 after the TH change
  for (int i = 1; i <= 5; i++)    // D0 echoed on D1, every sensor nibble 0xF
    EXPECT_EQ(res(i) & 0x3F, ((i & 1) ? 0x01 : 0x00) | ((i & 1) << 1) | 0x3C) << "read " << i;
}

// The Pico: pen position, pen and direction buttons and storyware page,
// read by the program from the Pico's own registers.
TEST(PicoPen, PenAndPages) {
  begin();
  std::string path = write_file("pen.md", read_file(INPUT_PICO_PROGRAM));
  ASSERT_TRUE(load(path));
  u16 *words = (u16 *)system_ram();
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X, 0);
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y, 0);
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_PRESSED, 1);
  joypad(0, RETRO_DEVICE_ID_JOYPAD_LEFT);
  run_frames(3);
  EXPECT_EQ(words[0x80], 0xFF & ~(0x80 | 0x04)); // pen button (START) and LEFT
  EXPECT_EQ(words[0x81], 220);                   // the pointer's centre
  EXPECT_EQ(words[0x82], 633);
  EXPECT_EQ(words[0x83], 0x00); // first page

  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X, 32767);
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y, -32767);
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_WHEELDOWN, 1);
  run_frames(2); // two frames with the wheel turned: two pages on
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_WHEELDOWN, 0);
  run_frames(2);
  EXPECT_EQ(words[0x81], 380);
  EXPECT_EQ(words[0x82], 508);
  EXPECT_EQ(words[0x83], 0x03);
  finish();
}
