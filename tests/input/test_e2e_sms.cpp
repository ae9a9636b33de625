// End to end on the Master System: a Z80 program reads the 8-bit port
// devices through their protocols; the host input fed through the libretro
// entry points must come out as the bytes it leaves in system RAM.
#include <gtest/gtest.h>
#include "e2e_host.h"
#include <libretro.h>
#include "core/shared.h"

using namespace e2e;

namespace {

enum { MODE = 0x000, RES = 0x100 };
enum { MODE_PADS = 1, MODE_MASTER_TAP, MODE_PADDLE, MODE_SPORTS_PAD, MODE_GRAPHIC_BOARD, MODE_PHASER };

struct SmsDevices : ::testing::Test {
  void SetUp() override {
    begin();
    host().options["vantrel_gun_input"] = "lightgun";
    std::string path = write_file("devices.sms", read_file(INPUT_Z80_PROGRAM));
    ASSERT_TRUE(load(path));
    // A host names every port's controller after loading; an earlier
    // test's choice would otherwise come back from the loader.
    retro_set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
    retro_set_controller_port_device(1, RETRO_DEVICE_JOYPAD);
    run_frames(2);
  }
  void TearDown() override { finish(); }

  u8 res(int n) { return system_ram()[RES + n]; }
  void mode(int m, int frames = 3) {
    system_ram()[MODE] = (uint8_t)m;
    run_frames(frames);
  }
};

// Analog value that the host mapping turns into the 0-255 position p.
int16_t stick_for(int p) { return (int16_t)(p * 256 - 32768); }
// Pointer value that scales to p of 0-255.
int16_t pointer_for(int p) { return (int16_t)((p * 65534 + 254) / 255 - 32767); }

} // namespace

TEST_F(SmsDevices, TwoButtonPads) {
  retro_set_controller_port_device(0, 0x301);
  retro_set_controller_port_device(1, 0x301);
  joypad(0, RETRO_DEVICE_ID_JOYPAD_UP);
  joypad(0, RETRO_DEVICE_ID_JOYPAD_B); // button 1 (TL)
  joypad(1, RETRO_DEVICE_ID_JOYPAD_DOWN);
  joypad(1, RETRO_DEVICE_ID_JOYPAD_RIGHT);
  joypad(1, RETRO_DEVICE_ID_JOYPAD_A); // button 2 (TR)
  mode(MODE_PADS);
  EXPECT_EQ(res(0), 0xFF & ~0x01 & ~0x10 & ~0x80); // port 1 lines, port 2 UP/DOWN
  EXPECT_EQ(res(1) & 0x0F, 0x0F & ~0x02 & ~0x08);  // port 2 LEFT RIGHT TL TR
  EXPECT_EQ(res(1) & 0xC0, 0xC0);                  // both TH lines high
}

TEST_F(SmsDevices, MasterTap) {
  retro_set_controller_port_device(0, 0x801);
  retro_set_controller_port_device(1, 0x000);
  joypad(0, RETRO_DEVICE_ID_JOYPAD_UP);
  joypad(1, RETRO_DEVICE_ID_JOYPAD_DOWN);
  joypad(2, RETRO_DEVICE_ID_JOYPAD_LEFT);
  joypad(2, RETRO_DEVICE_ID_JOYPAD_B);
  joypad(3, RETRO_DEVICE_ID_JOYPAD_RIGHT);
  joypad(3, RETRO_DEVICE_ID_JOYPAD_A);
  mode(MODE_MASTER_TAP);
  EXPECT_EQ(res(2) & 0x3F, 0x3E);
  EXPECT_EQ(res(3) & 0x3F, 0x3D);
  EXPECT_EQ(res(4) & 0x3F, 0x2B);
  EXPECT_EQ(res(5) & 0x3F, 0x17);
}

TEST_F(SmsDevices, Paddle) {
  retro_set_controller_port_device(0, 0x105);
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, stick_for(0x5A));
  joypad(0, RETRO_DEVICE_ID_JOYPAD_B);
  mode(MODE_PADDLE);
  EXPECT_EQ(res(6) & 0x3F, 0x20 | 0x05); // TH high: high nibble, TR 1, button low
  EXPECT_EQ(res(7) & 0x3F, 0x0A);        // TH low: low nibble, TR 0
}

TEST_F(SmsDevices, SportsPad) {
  retro_set_controller_port_device(0, 0x205);
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, stick_for(0x37));
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, stick_for(0xC4));
  joypad(0, RETRO_DEVICE_ID_JOYPAD_A); // button 2
  mode(MODE_SPORTS_PAD);
  EXPECT_EQ(res(8) & 0x3F, 0x10 | 0x3);
  EXPECT_EQ(res(9) & 0x3F, 0x10 | 0x7);
  EXPECT_EQ(res(10) & 0x3F, 0x10 | 0xC);
  EXPECT_EQ(res(11) & 0x3F, 0x10 | 0x4);
}

TEST_F(SmsDevices, GraphicBoard) {
  retro_set_controller_port_device(0, 0x106);
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X, pointer_for(0x9C));
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y, pointer_for(0x27));
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT, 1); // pen down
  mode(MODE_GRAPHIC_BOARD);
  const u8 nibbles[] = {0x0, 0xB, 0xF, 0xF, 0x9, 0xC, 0x2, 0x7};
  for (int i = 0; i < 8; i++) EXPECT_EQ(res(12 + i) & 0x0F, nibbles[i]) << "read " << i;
}

TEST_F(SmsDevices, LightPhaser) {
  retro_set_controller_port_device(0, 0x104);
  set(0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X, 0);      // column 128
  set(0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y, -16384); // line 47
  set(0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_TRIGGER, 1);
  run_frames(1);
  mode(MODE_PHASER);
  EXPECT_EQ(res(23), 1);      // seen once, then idle
  EXPECT_GE(res(20), 47 - 5); // the beam is seen from 5 lines above
  EXPECT_LE(res(20), 47 + 5);
  EXPECT_EQ(res(21), 128 / 2 + 20); // latched H counter: x / 2 + the cartridge's offset
  EXPECT_EQ(res(22) & 0x10, 0);     // trigger on TL

  // Off screen: never seen.
  set(0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN, 1);
  run_frames(1);
  mode(MODE_PHASER, 4);
  EXPECT_EQ(res(23), 1);
}
